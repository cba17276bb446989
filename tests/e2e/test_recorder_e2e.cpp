// The real program, end to end: the GTK window on the test display (Xvfb), real input through
// XTest, sound from a private PulseAudio whose default source is the monitor of a sink into which
// the test plays a tone, and whose default sink is a second null sink. What the program writes
// is decoded and compared with what was played.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Mp3Decode.h"
#include "tests/support/RecorderProcess.h"
#include "tests/support/Services.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/XDisplay.h"

namespace {

// ALSA's default PCM is PulseAudio's, for this process and the programs it starts.
const TAlsaHome AlsaHome(PulseAsoundrc);

using namespace std::chrono_literals;

// Where the window definition puts what the tests click and read (client coordinates).
struct TPlace {
  int X, Y;
};
constexpr TPlace RecordButton{56, 84}, StopRecordButton{56, 143};
constexpr TPlace ListenButton{152, 84}, StopListenButton{152, 143};
constexpr TPlace ExitButton{345, 17};
constexpr TPlace RunningLamp{14 + 84 - 11, 46 + 11};  // the record button's lamp while it runs
constexpr uint32_t LampRed = 0xD9363E;                // the lamp's colour in the skin
constexpr int BarLeft = 214, BarTop = 64, BarWidth = 150, BarHeight = 12;
constexpr uint32_t BarBackground = 0xD8DEE6;
constexpr int ReadoutLeft = 214, ReadoutTop = 135, ReadoutWidth = 150, ReadoutHeight = 16;
constexpr TPlace TitleBand{190, 2};
constexpr uint32_t TitleBandTop = 0x335380;  // the skin's title band (title_band.png) at row 2
constexpr int WindowWidth = 380, WindowHeight = 170;
// The id3 title the definition gives recordings.
const char* const RecordingTitle = "Recording";

constexpr int ToneHz = 300;  // in the lowest band of the level meter

// The strength of one frequency in a signal (Goertzel), relative to the signal's RMS.
double ToneShare(const std::vector<int16_t>& X, double Hz, double Rate) {
  if (X.empty()) return 0;
  const double w = 2 * std::numbers::pi * Hz / Rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (int16_t v : X) {
    const double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
    energy += double(v) * v;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;  // |X(f)|^2
  // A pure sine of amplitude A over N samples gives |X|^2 = (A N / 2)^2 and energy A^2 N / 2.
  return energy == 0 ? 0 : std::sqrt(power / (energy * X.size() / 2.0));
}

std::string Id3v1Title(const std::string& Path) {
  const std::vector<uint8_t> bytes = ReadBytes(Path);
  if (bytes.size() < 128) return {};
  const uint8_t* tag = bytes.data() + bytes.size() - 128;
  if (std::string(reinterpret_cast<const char*>(tag), 3) != "TAG") return {};
  std::string title(reinterpret_cast<const char*>(tag) + 3, 30);
  return title.substr(0, title.find('\0'));
}

class RecorderE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVICE(HaveDisplay() && X.Ok(), NoDisplayReason);
    Folder = MakeTempDir("recorder-e2e");
    Server = std::make_unique<TPulseServer>();
  }
  void TearDown() override {
    Recorder.reset();
    for (pid_t p : Players) {
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
    Server.reset();
    std::error_code ec;
    if (!HasFailure()) std::filesystem::remove_all(Folder, ec);
  }

  // A tone for the whole test, in both channels, played into the captured sink.
  void PlayTone(double Seconds = 30) {
    const std::string raw = Folder + "/tone.raw";
    const int frames = static_cast<int>(Seconds * 44100);
    std::vector<uint8_t> pcm = SinePcm(44100, frames, {double(ToneHz), double(ToneHz)},
                                       {12000 / 32767.0, 12000 / 32767.0});
    WriteBytes(raw, pcm);
    Players.push_back(Server->Play(raw));
  }

  // Starts the program and waits for its window.
  void Start(std::vector<std::string> Prefix = {}, std::vector<std::string> Env = {}) {
    // No desktop session here: no settings daemon and no accessibility bus to look for.
    Env.push_back("GSETTINGS_BACKEND=memory");
    Env.push_back("NO_AT_BRIDGE=1");
    Recorder = std::make_unique<TRecorderProcess>(RECORDER_PATH, Folder, Prefix, Env);
    ASSERT_TRUE(WaitFor([&] { return (Window = X.FindProcessWindow(Recorder->Pid())) != 0; }, 30s))
        << "no window; the program said: " << ReadText(Recorder->Log());
    // Painted once the title band of the skin shows.
    ASSERT_TRUE(WaitFor([&] { return Pixel(TitleBand) == TitleBandTop; }, 20s))
        << "the window was never painted";
  }

  void Click(TPlace P) {
    X.MovePointer(Window, P.X, P.Y);
    X.ClickLeft();
  }
  uint32_t Pixel(TPlace P) {
    const std::vector<uint32_t> pixels = X.Read(Window, WindowWidth, WindowHeight);
    return pixels.empty() ? 0 : pixels[static_cast<size_t>(P.Y * WindowWidth + P.X)];
  }
  // How many pixels of the level bar show the bar rather than its background.
  int BarPixelsLit() {
    const std::vector<uint32_t> pixels = X.Read(Window, WindowWidth, WindowHeight);
    if (pixels.empty()) return -1;
    int lit = 0;
    for (int y = BarTop; y < BarTop + BarHeight; ++y)
      for (int x = BarLeft; x < BarLeft + BarWidth; ++x)
        lit += pixels[static_cast<size_t>(y * WindowWidth + x)] != BarBackground;
    return lit;
  }
  // The pixels of the recording's readout.
  std::vector<uint32_t> Readout() {
    const std::vector<uint32_t> pixels = X.Read(Window, WindowWidth, WindowHeight);
    std::vector<uint32_t> r;
    if (pixels.empty()) return r;
    for (int y = ReadoutTop; y < ReadoutTop + ReadoutHeight; ++y)
      for (int x = ReadoutLeft; x < ReadoutLeft + ReadoutWidth; ++x)
        r.push_back(pixels[static_cast<size_t>(y * WindowWidth + x)]);
    return r;
  }
  // The dialog or message box the program shows over its window.
  unsigned long WaitForBox(std::string* Title = nullptr) {
    unsigned long box = 0;
    WaitFor([&] { return (box = X.FindTransient(Window, Title)) != 0; }, 20s);
    return box;
  }
  void Type(unsigned long Box, const std::vector<std::string>& XdotoolArgs) {
    std::vector<std::string> args = {"xdotool"};
    args.insert(args.end(), XdotoolArgs.begin(), XdotoolArgs.end());
    (void)Box;
    ASSERT_EQ(RunProgram(args), 0);
  }
  // Answers the save dialog with a full path.
  void SaveAs(const std::string& Path) {
    std::string title;
    const unsigned long dialog = WaitForBox(&title);
    ASSERT_NE(dialog, 0u) << "no save dialog";
    const std::string id = std::to_string(dialog);
    X.MovePointer(dialog, 40, 40);
    Type(dialog, {"windowfocus", "--sync", id});
    Type(dialog, {"key", "--clearmodifiers", "ctrl+a"});
    Type(dialog, {"type", "--delay", "15", Path});
    Type(dialog, {"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 20s)) << "dialog still open";
  }
  static std::string ReadText(const std::string& Path) {
    const std::vector<uint8_t> b = ReadBytes(Path);
    return {b.begin(), b.end()};
  }
  void ExpectRecordingOfTheTone(const std::string& Path, double MinSeconds, double MaxSeconds) {
    SCOPED_TRACE(Path);
    TDecoded d;
    ASSERT_NO_THROW(d = DecodeMp3(Path));
    EXPECT_EQ(d.Rate, 44100);
    ASSERT_EQ(d.Channels, 2);
    const double seconds = d.Frames() / 44100.0;
    EXPECT_GE(seconds, MinSeconds);
    EXPECT_LE(seconds, MaxSeconds);
    // Past the start (the capture may begin before the tone reaches the monitor), the sound is
    // the tone.
    const std::vector<int16_t> left = d.Channel(0);
    const size_t from = std::min<size_t>(left.size() / 2, 22050);
    std::vector<int16_t> tail(left.begin() + static_cast<long>(from), left.end());
    EXPECT_GT(ToneShare(tail, ToneHz, 44100), 0.9);
    EXPECT_GT(Rms(left, from, left.size() - from), 12000 / std::sqrt(2.0) * 0.8);
    EXPECT_EQ(Id3v1Title(Path), RecordingTitle);
  }

  TXDisplay X;
  std::string Folder;
  std::unique_ptr<TPulseServer> Server;
  std::vector<pid_t> Players;
  std::unique_ptr<TRecorderProcess> Recorder;
  unsigned long Window = 0;
};

// Record a few seconds, watch the level bar move, stop, save, and leave by the exit button.
TEST_F(RecorderE2E, RecordsTheToneSavesItAndLeavesByTheExitButton) {
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(BarPixelsLit(), 0) << "the level bar rests while nothing runs";
  EXPECT_NE(Pixel(RunningLamp), LampRed);

  Click(RecordButton);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] { return BarPixelsLit() > 0; }, 10s)) << "the level bar never moved";
  EXPECT_EQ(Pixel(RunningLamp), LampRed) << "the record button does not show that it runs";
  // The bar stays up while the tone sounds: it does not blink to empty between capture blocks.
  int lit = 0;
  for (int i = 0; i < 10; ++i, std::this_thread::sleep_for(60ms)) lit += BarPixelsLit() > 0;
  EXPECT_GE(lit, 8) << "the level bar blinks";
  // Record for about three seconds: the length of the recording, not a wait for anything.
  std::this_thread::sleep_until(started + 3s);
  Click(StopRecordButton);
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string saved = Folder + "/saved/take-1.mp3";
  std::filesystem::create_directories(Folder + "/saved");
  ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(saved); }, 10s));
  // The capture starts a little after the click and the last blocks in flight at the stop are
  // dropped: the recording is up to about a second shorter than the time between the clicks.
  ExpectRecordingOfTheTone(saved, recorded - 1.6, recorded + 1.0);
  EXPECT_EQ(ReadBytes(saved), ReadBytes(Recorder->TempFile()));
  EXPECT_TRUE(WaitFor([&] { return BarPixelsLit() == 0; }, 5s)) << "the bar does not rest";

  const auto closing = std::chrono::steady_clock::now();
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  EXPECT_GE(took, 1.4) << "the window closes on the third tick of the closing timer";

  // The recording was saved: the next start offers nothing.
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(WaitFor([&] { return X.FindTransient(Window) != 0; }, 3s))
      << "a saved recording was offered for saving";
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0);
}

// A run killed while recording leaves its recording unsaved: the next start offers it.
TEST_F(RecorderE2E, ARecordingLeftByAKilledRunIsOfferedAtTheNextStart) {
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start());
  Click(RecordButton);
  ASSERT_TRUE(WaitFor([&] { return BarPixelsLit() > 0; }, 10s));
  kill(Recorder->Pid(), SIGKILL);
  EXPECT_EQ(Recorder->WaitForExit(10s), -2);
  ASSERT_TRUE(std::filesystem::exists(Recorder->TempFile()));

  ASSERT_NO_FATAL_FAILURE(Start());
  const unsigned long box = WaitForBox();
  ASSERT_NE(box, 0u) << "the unsaved recording was not offered";
  X.SendCloseRequest(box);  // declined: the recording stays
  ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 10s));
  EXPECT_TRUE(std::filesystem::exists(Recorder->TempFile()));
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0);
}

// The readout shows the recording's length and size while it runs and stops with it.
TEST_F(RecorderE2E, TheReadoutAdvancesWhileRecordingAndStopsWithIt) {
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<uint32_t> empty = Readout();
  ASSERT_FALSE(empty.empty());
  EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [&](uint32_t p) { return p == empty[0]; }))
      << "nothing is shown before the first recording";
  Click(RecordButton);
  std::vector<uint32_t> shown;
  ASSERT_TRUE(WaitFor([&] { return (shown = Readout()) != empty; }, 10s)) << "no readout";
  EXPECT_TRUE(WaitFor([&] { return Readout() != shown; }, 10s)) << "the readout does not advance";

  Click(StopRecordButton);
  const unsigned long dialog = WaitForBox();
  ASSERT_NE(dialog, 0u) << "no save dialog";
  // The save dialog waits over a finished recording: the readout no longer moves.
  const std::vector<uint32_t> last = Readout();
  EXPECT_NE(last, empty);
  std::this_thread::sleep_for(1500ms);  // long enough for the readout's seconds to change
  EXPECT_EQ(Readout(), last);
  X.MovePointer(dialog, 40, 40);
  Type(dialog, {"windowfocus", "--sync", std::to_string(dialog)});
  X.PressKey("Escape");
  ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 20s)) << "dialog still open";
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0);
}

// Closing while recording: the closing sequence finishes the temporary file first.
TEST_F(RecorderE2E, TheCloseBoxDuringARecordingLeavesAFinishedTemporaryFile) {
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start());
  Click(RecordButton);
  ASSERT_TRUE(WaitFor([&] { return BarPixelsLit() > 0; }, 10s));
  std::this_thread::sleep_for(2s);  // the length of the recording
  const auto closing = std::chrono::steady_clock::now();
  X.SendCloseRequest(Window);
  std::this_thread::sleep_for(200ms);
  X.SendCloseRequest(Window);  // a second request during the sequence changes nothing
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  EXPECT_GE(took, 1.4);
  ExpectRecordingOfTheTone(Recorder->TempFile(), 1.0, 5.0);
}

TEST_F(RecorderE2E, ListeningPlaysTheInputOnTheDefaultSink) {
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start());
  Click(ListenButton);
  // What reaches the playback sink, taken from its monitor. The sink's monitor runs only while
  // something plays into it, so the take can be shorter than its time.
  const std::string heard = Folder + "/heard.raw";
  ASSERT_EQ(
      RunProgram({"timeout", "6", "pacat", "--record", "--raw", "--format=s16le", "--rate=44100",
                  "--channels=2", "--device=recorder_play_sink.monitor", heard}),
      124);  // ended by the time-out
  Click(StopListenButton);
  const std::vector<uint8_t> bytes = ReadBytes(heard);
  std::vector<int16_t> left;
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    left.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  ASSERT_GT(left.size(), 22050u);
  // The last half second: by then the sound has gone all the way through.
  // Playback may have gaps (the program runs under a sanitizer on a shared machine): the tone
  // must dominate, not be clean.
  std::vector<int16_t> tail(left.end() - 22050, left.end());
  EXPECT_GT(ToneShare(tail, ToneHz, 44100), 0.6);
  EXPECT_GT(Rms(tail, 0, tail.size()), 12000 / std::sqrt(2.0) * 0.5);
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0);
}

// A start that fails says why and gives the button back.
TEST_F(RecorderE2E, AFailedStartShowsItsReasonAndEnablesTheButtonAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Server->Kill();  // no sound server: the capture device cannot be opened
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Click(RecordButton);
    const unsigned long box = WaitForBox();
    ASSERT_NE(box, 0u) << "no message";
    X.MovePointer(box, 20, 20);
    Type(box, {"windowfocus", "--sync", std::to_string(box)});
    X.PressKey("Return");
    ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) != LampRed; }, 5s))
        << "the record button still shows a run";
  }
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0);
}

TEST_F(RecorderE2E, WithoutTheEncoderLibraryStartUpSaysSoAndFails) {
  Recorder = std::make_unique<TRecorderProcess>(
      RECORDER_PATH, Folder, std::vector<std::string>{},
      std::vector<std::string>{std::string("LD_LIBRARY_PATH=") + LAME_PARTIAL_DIR});
  unsigned long box = 0;
  ASSERT_TRUE(WaitFor([&] { return (box = X.FindProcessWindow(Recorder->Pid())) != 0; }, 30s))
      << ReadText(Recorder->Log());
  X.MovePointer(box, 20, 20);
  Type(box, {"windowfocus", "--sync", std::to_string(box)});
  X.PressKey("Return");
  const int status = Recorder->WaitForExit(20s);
  EXPECT_GT(status, 0);
  EXPECT_NE(ReadText(Recorder->Log()).find("lame_enc.dll library could not be loaded."),
            std::string::npos)
      << ReadText(Recorder->Log());
}

// A program installed where its user cannot write records into the user's data folder.
TEST_F(RecorderE2E, AnUnwritableProgramFolderSendsTheRecordingToTheUsersDataFolder) {
  const std::string data = Folder + "/data";
  std::filesystem::create_directories(data);
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    // Root writes anywhere: run as an ordinary user, in a folder that user cannot write.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chmod(Folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(data.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    prefix = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
              "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
  } else {
    ASSERT_EQ(chmod(Folder.c_str(), 0555), 0);
  }
  // No sound server for this user: the start fails after the file was created.
  ASSERT_NO_FATAL_FAILURE(Start(prefix, {"XDG_DATA_HOME=" + data, "HOME=" + data}));
  Click(RecordButton);
  const unsigned long box = WaitForBox();
  ASSERT_NE(box, 0u);
  EXPECT_TRUE(std::filesystem::exists(data + "/recorder/TempMP3.MP3"));
  EXPECT_FALSE(std::filesystem::exists(Recorder->TempFile()));
  X.MovePointer(box, 20, 20);
  Type(box, {"windowfocus", "--sync", std::to_string(box)});
  X.PressKey("Return");
  chmod(Folder.c_str(), 0700);
}

}  // namespace
