// The Windows program end to end under Wine: its window is an X window on the test display,
// driven like the Linux program's, with sound from a private PulseAudio through Wine's PulseAudio
// driver and the encoder library that the archive ships (lame_enc.dll) beside the program. What it
// saves is decoded and compared with what was played. Its command line too, run from a command
// prompt (Wine's cmd) on a terminal, and with its output redirected.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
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

// A console on a terminal of the test's own (a pseudo-terminal), with Args (a Wine command) run
// in it. Wine gives a program a console only when it is started on a terminal (on pipes and
// files there is none): `wine cmd /c PROGRAM ARGS...` there is a command prompt in a console, in
// which a user types the program's name; the program, a window program with no console of its
// own, finds that console as its parent's (AttachConsole). What it writes there comes out of the
// terminal as Wine's console draws it, and a Ctrl+C typed there reaches the console's programs.
// The process group is killed if it still runs when this goes.
class TConsoleRun {
 public:
  TConsoleRun(std::vector<std::string> Args, const std::vector<std::string>& Env) {
    std::vector<char*> argp;
    for (std::string& a : Args) argp.push_back(a.data());
    argp.push_back(nullptr);
    FPid = forkpty(&FTerminal, nullptr, nullptr, nullptr);
    if (FPid == 0) {
      for (const std::string& e : Env) putenv(const_cast<char*>(e.c_str()));
      execvp(argp[0], argp.data());
      _exit(127);
    }
    if (FPid > 0) FReader = std::thread([this] { Read(); });
  }
  ~TConsoleRun() {
    if (FPid > 0) {
      kill(-FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FReader.joinable()) FReader.join();
    if (FTerminal >= 0) close(FTerminal);
  }
  TConsoleRun(const TConsoleRun&) = delete;
  TConsoleRun& operator=(const TConsoleRun&) = delete;

  bool Started() const { return FPid > 0; }

  // Types Keys on the terminal.
  bool Type(const std::string& Keys) {
    return write(FTerminal, Keys.data(), Keys.size()) == static_cast<ssize_t>(Keys.size());
  }

  // The exit status of the command (cmd gives the program's), once it has ended within Timeout; -1
  // when it is still running, -2 when it did not exit normally.
  int WaitForExit(std::chrono::milliseconds Timeout) {
    return WaitForChildExit(FPid, FStatus, Timeout);
  }

  // The text the terminal shows: the console's control sequences taken out, its cursor moves to
  // the right (which it draws for spaces) given back as spaces, and line ends as '\n'.
  std::string Text() {
    std::string raw;
    {
      std::lock_guard lock(FLock);
      raw = FOutput;
    }
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') continue;
      if (raw[i] != '\x1b') {
        text += raw[i];
        continue;
      }
      if (i + 1 < raw.size() && raw[i + 1] == ']') {  // a title: up to its BEL
        i = raw.find('\a', i);
        if (i == std::string::npos) break;
        continue;
      }
      size_t end = i + 2;
      while (end < raw.size() && !(raw[end] >= '@' && raw[end] <= '~')) ++end;
      if (end >= raw.size()) break;
      if (raw[end] == 'C') {
        const std::string count = raw.substr(i + 2, end - i - 2);
        text.append(count.empty() ? 1 : std::stoul(count), ' ');
      }
      i = end;
    }
    return text;
  }

 private:
  void Read() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(FTerminal, buffer, sizeof buffer);
      if (n <= 0) return;  // EIO once every process on the terminal has ended
      std::lock_guard lock(FLock);
      FOutput.append(buffer, static_cast<size_t>(n));
    }
  }

  pid_t FPid = -1;
  int FStatus = -2;
  int FTerminal = -1;
  std::thread FReader;
  std::mutex FLock;
  std::string FOutput;  // guarded by FLock
};

class WindowsRecorderE2ECommandLine : public TRecorderE2ETest {
 protected:
  WindowsRecorderE2ECommandLine() : TRecorderE2ETest("recorder-wincli", ToneHz) {
    const char* loader = std::getenv("RECORDER_WINE_LOADER");
    Loader = loader != nullptr && *loader != '\0' ? loader : "/usr/lib/wine/wine64";
  }
  void SetUp() override {
    const char* prefix = std::getenv("WINEPREFIX");
    REQUIRE_SERVICE(prefix != nullptr && *prefix != '\0',
                    "No Wine prefix (WINEPREFIX is not set): run under scripts/with-wine");
    ASSERT_NO_FATAL_FAILURE(TRecorderE2ETest::SetUp());
    // The program and the encoder library in the test's folder, as the archive has them.
    Program = Folder + "/recorder.exe";
    std::filesystem::copy_file(WINDOWS_RECORDER_PATH, Program);
    std::filesystem::copy_file(WINDOWS_LAME_DLL, Folder + "/lame_enc.dll");
  }

  // The program's environment: English unless Language says.
  std::vector<std::string> Env(const std::string& Language = "en") const {
    return {"LANGUAGE=" + Language};
  }
  // The program from a command prompt on a terminal.
  std::unique_ptr<TConsoleRun> InConsole(std::vector<std::string> Args,
                                         const std::string& Language = "en") {
    Args.insert(Args.begin(), {Loader, "cmd", "/c", WindowsPath(Program)});
    return std::make_unique<TConsoleRun>(Args, Env(Language));
  }
  // The program started by Wine itself on a terminal, in the console Wine makes there.
  std::unique_ptr<TConsoleRun> OnTerminal(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {Loader, WindowsPath(Program)});
    return std::make_unique<TConsoleRun>(Args, Env());
  }
  // The program with its standard output and error going to files (Folder/out.txt, err.txt),
  // started by a process that has no console.
  std::unique_ptr<TChildProcess> Redirected(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {Loader, Program});
    return std::make_unique<TChildProcess>(Args, Env(), std::vector<std::string>{},
                                           Folder + "/out.txt", Folder + "/err.txt");
  }

  std::string Loader;
  std::string Program;
};

// What the command line writes reaches the console it was started from, with its status; the
// Chinese help comes out as Chinese, whatever the console's code page.
TEST_F(WindowsRecorderE2ECommandLine, WritesToTheConsoleItWasStartedFrom) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Language;
    int Status;
    std::vector<std::string> Shows;  // patterns the console shows
  };
  const std::vector<TCase> cases = {
      {{"--version"}, "en", 0, {"recorder [0-9]+\\.[0-9]+"}},
      {{"--help"}, "en", 0, {"--record FILE.mp3", "--list-inputs", "--seconds N"}},
      {{"--help"}, "zh_CN", 0, {"用法: recorder", "不带参数时，录音机打开它的窗口。"}},
      {{"--bogus"}, "en", 2, {"recorder: unknown argument \"--bogus\"", "Try \"recorder --help\""}},
      {{"--list-inputs"}, "en", 0, {"default\\s+the default input"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Language);
    const std::unique_ptr<TConsoleRun> run = InConsole(c.Args, c.Language);
    ASSERT_TRUE(run->Started());
    EXPECT_EQ(run->WaitForExit(60s), c.Status) << run->Text();
    const std::string text = run->Text();
    for (const std::string& shown : c.Shows)
      EXPECT_TRUE(std::regex_search(text, std::regex(shown))) << "no \"" << shown << "\" in:\n"
                                                              << text;
  }
}

// Redirected by a process without a console, the output and the errors go where they were sent.
TEST_F(WindowsRecorderE2ECommandLine, WritesToTheFilesItWasGiven) {
  const std::string out = Folder + "/out.txt", err = Folder + "/err.txt";
  EXPECT_EQ(Redirected({"--version"})->WaitForExit(60s), 0) << ReadText(err);
  EXPECT_TRUE(std::regex_match(ReadText(out), std::regex("recorder [0-9]+\\.[0-9]+.*\r?\n")))
      << ReadText(out);
  EXPECT_EQ(Redirected({"--seconds", "2"})->WaitForExit(60s), 2);
  EXPECT_EQ(ReadText(out), "");
  EXPECT_NE(ReadText(err).find("--seconds, --bitrate and --input go with --record"),
            std::string::npos)
      << ReadText(err);
}

// Two seconds of the tone from the default input, finished, and status 0.
TEST_F(WindowsRecorderE2ECommandLine, RecordsTheGivenSecondsOfTheTone) {
  PlayTone();
  const std::string file = Folder + "/x.mp3";
  const std::unique_ptr<TConsoleRun> run =
      InConsole({"--record", WindowsPath(file), "--seconds", "2"});
  ASSERT_TRUE(run->Started());
  ASSERT_EQ(run->WaitForExit(60s), 0) << run->Text();
  std::vector<int16_t> tail;
  // Two seconds of sound, the last capture block passing them by a fraction of a second, and the
  // encoder's delay and padding of a few frames.
  ExpectSoundOfTheTone(file, 2.0, 2.6, 0, tail);
  EXPECT_EQ(StrongestFrequency(tail), ToneHz);
}

// Ctrl+C in the console ends a recording without a limit: the file is finished and decodes to
// the tone, and the status is 0. The program is started by Wine on the terminal rather than from
// Wine's cmd, which is itself ended by a Ctrl+C while it waits for a program, and its console
// with it, before the program has finished its file.
TEST_F(WindowsRecorderE2ECommandLine, CtrlCInTheConsoleFinishesTheFile) {
  PlayTone();
  const std::string file = Folder + "/x.mp3";
  const std::unique_ptr<TConsoleRun> run = OnTerminal({"--record", WindowsPath(file)});
  ASSERT_TRUE(run->Started());
  // About a second and a half of sound written: 128 kbit/s is 16000 bytes a second.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        return !ec && size > 24000;
      },
      60s))
      << run->Text();
  ASSERT_TRUE(run->Type("\x03"));
  EXPECT_EQ(run->WaitForExit(60s), 0) << run->Text();
  std::vector<int16_t> tail;
  ExpectSoundOfTheTone(file, 1.0, 60, 0, tail);
  EXPECT_EQ(StrongestFrequency(tail), ToneHz);
  const TId3v1 tag = ReadId3v1(file);
  EXPECT_EQ(tag.Title, "Recording") << "the file was not finished";
}

}  // namespace
