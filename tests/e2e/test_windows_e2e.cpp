// The Windows program end to end under Wine: its window is an X window on the test display,
// driven like the Linux program's, with sound from a private PulseAudio through Wine's PulseAudio
// driver and the encoder library that the archive ships (lame_enc.dll) beside the program. What it
// saves is decoded and compared with what was played.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/RecorderWindowTest.h"

namespace {

using namespace recorder_e2e;

// The window's title, the application's title, in the program's two languages.
const char* const RecorderTitle = "Quorvin专业MP3录制软件";
const char* const EnglishTitle = "Quorvin Pro MP3 Recorder";

// A path of this machine as the Windows program sees it: Wine's drive Z: is the root.
std::string WindowsPath(const std::string& Path) {
  std::string p = "Z:" + Path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

class WindowsRecorderE2E : public TRecorderWindowTest {
 protected:
  WindowsRecorderE2E() {
    Program = WINDOWS_RECORDER_PATH;
    const char* loader = std::getenv("RECORDER_WINE_LOADER");
    Launcher = {loader != nullptr && *loader != '\0' ? loader : "/usr/lib/wine/wine64"};
  }
  void SetUp() override {
    const char* prefix = std::getenv("WINEPREFIX");
    REQUIRE_SERVICE(prefix != nullptr && *prefix != '\0',
                    "No Wine prefix (WINEPREFIX is not set): run under scripts/with-wine");
    ASSERT_NO_FATAL_FAILURE(TRecorderWindowTest::SetUp());
  }
  // Puts the encoder library beside the program, as the archive has it.
  // The program speaks Chinese, whatever the prefix's interface language.
  std::vector<std::string> WithEncoderLibrary() {
    std::filesystem::copy_file(WINDOWS_LAME_DLL, Folder + "/lame_enc.dll",
                               std::filesystem::copy_options::overwrite_existing);
    return {"LANGUAGE=zh_CN"};
  }
  // Anything the program printed, and what Wine said about it.
  std::string Log() { return ReadText(Recorder->Log()); }
};

// Shows the borderless window with its title, records the tone for about three seconds, saves
// it through the save dialog with keys, and leaves by the exit button with status 0.
TEST_F(WindowsRecorderE2E, RecordsTheToneSavesItAndLeavesByTheExitButton) {
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start({}, WithEncoderLibrary()));
  EXPECT_EQ(X.Title(Window), RecorderTitle);
  EXPECT_EQ(X.MotifDecorations(Window), 0) << "the window has no frame";
  int width = 0, height = 0;
  ASSERT_TRUE(X.Size(Window, width, height));
  EXPECT_EQ(width, WindowWidth);
  EXPECT_EQ(height, WindowHeight);
  EXPECT_EQ(BarPixelsLit(), 0) << "the level bar rests while nothing runs";

  Click(RecordButton);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] { return BarPixelsLit() > 0; }, 10s)) << "the level bar never moved";
  EXPECT_EQ(Pixel(RunningLamp), LampRed) << "the record button does not show that it runs";
  // Record for about three seconds: the length of the recording, not a wait for anything.
  std::this_thread::sleep_until(started + 3s);
  Click(StopRecordButton);
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string saved = Folder + "/saved/take-1.mp3";
  std::filesystem::create_directories(Folder + "/saved");
  ASSERT_NO_FATAL_FAILURE(SaveAs(WindowsPath(saved)));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(saved); }, 10s)) << Log();
  ExpectRecordingOfTheTone(saved, recorded - 1.6, recorded + 1.0);
  EXPECT_EQ(ReadBytes(saved), ReadBytes(Recorder->TempFile()));
  EXPECT_TRUE(WaitFor([&] { return BarPixelsLit() == 0; }, 5s)) << "the bar does not rest";

  const auto closing = std::chrono::steady_clock::now();
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << Log();
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  EXPECT_GE(took, 1.4) << "the window closes on the third tick of the closing timer";
}

// The screen's density in the Wine prefix (dots per inch; 96 is a scale of 1), for as long as
// this lives. Set through Wine's registry tool, as a user sets it in the display settings.
class TWineScreenDensity {
 public:
  TWineScreenDensity(const std::string& Loader, int Dpi) : FLoader(Loader) {
    Set(std::to_string(Dpi));
  }
  ~TWineScreenDensity() { Set("96"); }
  TWineScreenDensity(const TWineScreenDensity&) = delete;
  TWineScreenDensity& operator=(const TWineScreenDensity&) = delete;
  bool Ok() const { return FOk; }

 private:
  void Set(const std::string& Dpi) {
    FOk = RunProgram({FLoader, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                      "/t", "REG_DWORD", "/d", Dpi, "/f"}) == 0;
  }
  std::string FLoader;
  bool FOk = false;
};

// At 200 % the window is drawn at the screen's own pixels: twice the size, the skin in whole
// device pixels, and clicks at their places there record as at 100 %.
TEST_F(WindowsRecorderE2E, OnADoubleDensityScreenTheWindowIsDrawnAtDevicePixels) {
  const TWineScreenDensity density(Launcher[0], 192);
  ASSERT_TRUE(density.Ok());
  Scale = 2;
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start({}, WithEncoderLibrary()));
  int width = 0, height = 0;
  ASSERT_TRUE(X.Size(Window, width, height));
  EXPECT_EQ(width, WindowWidth * 2);
  EXPECT_EQ(height, WindowHeight * 2);
  // The title band's skin fills both device pixels of each of its pixels, across and down.
  const std::vector<uint32_t> pixels = X.Read(Window, width, height);
  ASSERT_FALSE(pixels.empty());
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      EXPECT_EQ(pixels[static_cast<size_t>((TitleBand.Y * 2 + dy) * width + TitleBand.X * 2 + dx)],
                TitleBandTop);

  Click(RecordButton);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] { return BarPixelsLit() > 0; }, 10s)) << "the level bar never moved";
  std::this_thread::sleep_until(started + 3s);
  Click(StopRecordButton);
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string saved = Folder + "/take-2x.mp3";
  ASSERT_NO_FATAL_FAILURE(SaveAs(WindowsPath(saved)));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(saved); }, 10s)) << Log();
  ExpectRecordingOfTheTone(saved, recorded - 1.6, recorded + 1.0);
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << Log();
}

// Without lame_enc.dll beside it the program says so in a message box and fails; the box has
// the program's title in the language the user chose, as its window would.
TEST_F(WindowsRecorderE2E, WithoutTheEncoderLibraryStartUpSaysSoAndFails) {
  for (const auto& [language, title] : {std::pair{"zh_CN", RecorderTitle}, {"en", EnglishTitle}}) {
    SCOPED_TRACE(language);
    Recorder = std::make_unique<TRecorderProcess>(
        Program, Folder, Launcher, std::vector<std::string>{std::string("LANGUAGE=") + language});
    unsigned long box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = X.FindProcessWindow(Recorder->Pid())) != 0; }, 30s))
        << Log();
    EXPECT_TRUE(WaitFor([&] { return X.Title(box) == title; }, 10s)) << X.Title(box);
    X.MovePointer(box, 20, 20);
    Type(box, {"windowfocus", "--sync", std::to_string(box)});
    X.PressKey("Return");
    EXPECT_GT(Recorder->WaitForExit(20s), 0) << Log();
    EXPECT_NE(Log().find("lame_enc.dll library could not be loaded."), std::string::npos) << Log();
  }
}

}  // namespace
