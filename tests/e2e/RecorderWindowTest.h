// The recorder's window driven end to end, as a user would: the window on the test display
// (Xvfb), real input through XTest, its pixels read back, the dialogs it opens answered with
// keys, and what it records from a private PulseAudio decoded. Shared by the tests of the Linux
// program and of the Windows program under Wine, whose windows are X windows too.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Mp3Decode.h"
#include "tests/support/RecorderE2E.h"
#include "tests/support/RecorderProcess.h"
#include "tests/support/Services.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/XDisplay.h"

namespace recorder_e2e {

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

// The window's test: a private sound server and a folder of its own for each test. The test
// sets Program (and Launcher) before it starts the program.
class TRecorderWindowTest : public TRecorderE2ETest {
 protected:
  TRecorderWindowTest() : TRecorderE2ETest("recorder-e2e", ToneHz) {}

  void SetUp() override {
    REQUIRE_SERVICE(HaveDisplay() && X.Ok(), NoDisplayReason);
    TRecorderE2ETest::SetUp();
  }
  void TearDown() override {
    Recorder.reset();
    TRecorderE2ETest::TearDown();
  }

  // Starts the program and waits for its window.
  void Start(std::vector<std::string> Prefix = {}, std::vector<std::string> Env = {}) {
    // No desktop session here: no settings daemon and, unless the test brings its own
    // accessibility services, no accessibility bus to look for.
    Env.push_back("GSETTINGS_BACKEND=memory");
    Env.push_back(AccessibilityBridge ? "NO_AT_BRIDGE=0" : "NO_AT_BRIDGE=1");
    // Nor a session bus, unless the test brings its own: the program would find there the
    // windows of other runs that share this machine's bus (the program looks for none where
    // the address is empty).
    if (std::none_of(Env.begin(), Env.end(), [](const std::string& E) {
          return E.starts_with("DBUS_SESSION_BUS_ADDRESS=");
        }))
      Env.push_back("DBUS_SESSION_BUS_ADDRESS=");
    RestPointer();
    Prefix.insert(Prefix.begin(), Launcher.begin(), Launcher.end());
    FStartedWith = {Prefix, Env};
    Recorder = std::make_unique<TRecorderProcess>(Program, Folder, Prefix, Env);
    ASSERT_TRUE(WaitFor([&] { return (Window = X.FindProcessWindow(Recorder->Pid())) != 0; }, 30s))
        << "no window; the program said: " << ReadText(Recorder->Log());
    // Painted once the title band of the skin shows.
    ASSERT_TRUE(WaitFor([&] { return Pixel(TitleBand) == TitleBandTop; }, 20s))
        << "the window was never painted";
    // Nothing shows there before the first recording, and the record button rests.
    ReadoutBackground = MostCommon(Readout());
    LampIdle = Pixel(RunningLamp);
  }

  // Starts the program a second time while the first runs: its copy in Folder, as Start started
  // it (launcher, environment), the output in Folder/recorder-again.log.
  std::unique_ptr<TChildProcess> StartAgain() {
    std::vector<std::string> args = FStartedWith.first;
    args.push_back(Recorder->Program());
    const std::string log = Folder + "/recorder-again.log";
    return std::make_unique<TChildProcess>(args, FStartedWith.second, std::vector<std::string>{},
                                           log, log);
  }

  // Places are in the window's own pixels; on a screen of Scale device pixels per pixel they
  // are clicked and read at Scale times their coordinates.
  void Click(TPlace P) {
    X.MovePointer(Window, P.X * Scale, P.Y * Scale);
    X.ClickLeft();
  }
  uint32_t Pixel(TPlace P) {
    const std::vector<uint32_t> pixels = X.Read(Window, WindowWidth * Scale, WindowHeight * Scale);
    return pixels.empty()
               ? 0
               : pixels[static_cast<size_t>(P.Y * Scale * WindowWidth * Scale + P.X * Scale)];
  }
  // How many pixels of the level bar show the bar rather than its background.
  int BarPixelsLit() {
    const std::vector<uint32_t> pixels = X.Read(Window, WindowWidth * Scale, WindowHeight * Scale);
    if (pixels.empty()) return -1;
    int lit = 0;
    for (int y = BarTop * Scale; y < (BarTop + BarHeight) * Scale; ++y)
      for (int x = BarLeft * Scale; x < (BarLeft + BarWidth) * Scale; ++x)
        lit += pixels[static_cast<size_t>(y * WindowWidth * Scale + x)] != BarBackground;
    return lit;
  }
  // The pixels of the recording's readout (at a Scale above 1, the first device pixel of each).
  std::vector<uint32_t> Readout() {
    const std::vector<uint32_t> pixels = X.Read(Window, WindowWidth * Scale, WindowHeight * Scale);
    std::vector<uint32_t> r;
    if (pixels.empty()) return r;
    for (int y = ReadoutTop; y < ReadoutTop + ReadoutHeight; ++y)
      for (int x = ReadoutLeft; x < ReadoutLeft + ReadoutWidth; ++x)
        r.push_back(pixels[static_cast<size_t>(y * Scale * WindowWidth * Scale + x * Scale)]);
    return r;
  }
  // How wide the readout's text is: from the first to the last column that holds a pixel other
  // than the label's background; 0 when nothing shows, -1 when the label is not shown as painted
  // (its background is not its most common colour: what a closed box left, before the repaint).
  int ReadoutInkWidth(const std::vector<uint32_t>& R) {
    if (R.empty() || MostCommon(R) != ReadoutBackground) return -1;
    int first = ReadoutWidth, last = -1;
    for (int y = 0; y < ReadoutHeight; ++y)
      for (int x = 0; x < ReadoutWidth; ++x)
        if (R[static_cast<size_t>(y * ReadoutWidth + x)] != ReadoutBackground) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
    return last < 0 ? 0 : last - first + 1;
  }
  int ReadoutInkWidth() { return ReadoutInkWidth(Readout()); }
  static uint32_t MostCommon(const std::vector<uint32_t>& Pixels) {
    if (Pixels.empty()) return 0;
    std::map<uint32_t, int> counts;
    for (uint32_t p : Pixels) ++counts[p];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& A, const auto& B) { return A.second < B.second; })
        ->first;
  }
  // Watches the readout until it has changed Changes times (while the size stands still, each
  // change is a new second of sound). Returns the widest ink seen meanwhile; -1 when the readout
  // did not change that often in time.
  int WatchReadout(int Changes, std::chrono::milliseconds Timeout) {
    std::vector<uint32_t> last = Readout();
    int widest = ReadoutInkWidth(last), seen = 0;
    WaitFor(
        [&] {
          const std::vector<uint32_t> now = Readout();
          widest = std::max(widest, ReadoutInkWidth(now));
          if (now != last) ++seen;
          last = now;
          return seen >= Changes;
        },
        Timeout);
    return seen >= Changes ? widest : -1;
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
  // The half second of Left, past its first half second, in which the tone of Hz has its
  // largest share, looked for a quarter second apart. Listening on a machine starved of CPU
  // plays with gaps (seen under two CPU-bound processes beside the suite: a second of sound in
  // five), so a test asks what is played, at what level, not that it comes without a gap.
  static std::vector<int16_t> StrongestHalfSecond(const std::vector<int16_t>& Left, double Hz) {
    constexpr size_t Half = 22050, Quarter = 11025;
    std::vector<int16_t> best;
    double bestShare = -1;
    for (size_t from = Half; from + Half <= Left.size(); from += Quarter) {
      std::vector<int16_t> part(Left.begin() + from, Left.begin() + from + Half);
      const double share = ToneShare(part, Hz, 44100);
      if (share > bestShare) {
        bestShare = share;
        best = std::move(part);
      }
    }
    return best;
  }
  // Listens through the program for a while and gives the left channel of what reached the
  // playback sink, taken from its monitor. The sink's monitor runs only while something plays
  // into it, so the take can be shorter than its time.
  void HearListening(std::vector<int16_t>& Left) {
    Click(ListenButton);
    const std::string heard = Folder + "/heard.raw";
    ASSERT_EQ(
        RunProgram({"timeout", "6", "pacat", "--record", "--raw", "--format=s16le", "--rate=44100",
                    "--channels=2", "--device=recorder_play_sink.monitor", heard}),
        124);  // ended by the time-out
    Click(StopListenButton);
    const std::vector<uint8_t> bytes = ReadBytes(heard);
    Left.clear();
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
      Left.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  // The pointer in the screen's far corner, away from the window: no button shows it hovering.
  void RestPointer() { ASSERT_EQ(RunProgram({"xdotool", "mousemove", "1279", "799"}), 0); }
  // Answers a message box with its default button.
  void Dismiss(unsigned long Box) {
    X.MovePointer(Box, 20, 20);
    Type(Box, {"windowfocus", "--sync", std::to_string(Box)});
    X.PressKey("Return");
    ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 10s)) << "box still open";
    RestPointer();
  }
  // Closes the save dialog without saving.
  void CancelSaveDialog() {
    const unsigned long dialog = WaitForBox();
    ASSERT_NE(dialog, 0u) << "no save dialog";
    X.MovePointer(dialog, 40, 40);
    Type(dialog, {"windowfocus", "--sync", std::to_string(dialog)});
    X.PressKey("Escape");
    ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 20s)) << "dialog still open";
    RestPointer();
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
  // Gives a window the keyboard focus (as a window manager would on a click), without the
  // pointer.
  void FocusWindow(unsigned long W) { Type(W, {"windowfocus", "--sync", std::to_string(W)}); }
  // Answers the save dialog with a full path, by keys alone.
  void SaveAsByKeys(const std::string& Path) {
    const unsigned long dialog = WaitForBox();
    ASSERT_NE(dialog, 0u) << "no save dialog";
    FocusWindow(dialog);
    Type(dialog, {"key", "--clearmodifiers", "ctrl+a"});
    Type(dialog, {"type", "--delay", "15", Path});
    Type(dialog, {"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 20s)) << "dialog still open";
  }
  // FromEnd: the tone is looked for in the last FromEnd seconds only (after a gap in the sound).
  void ExpectRecordingOfTheTone(const std::string& Path, double MinSeconds, double MaxSeconds,
                                double FromEnd = 0) {
    SCOPED_TRACE(Path);
    std::vector<int16_t> tail;
    ExpectSoundOfTheTone(Path, MinSeconds, MaxSeconds, FromEnd, tail);
    if (tail.empty()) return;
    EXPECT_EQ(ReadId3v1(Path).Title, RecordingTitle);
  }

  // The program the tests run, and what runs it (nothing: it runs itself).
  std::string Program;
  std::vector<std::string> Launcher;
  TXDisplay X;
  std::unique_ptr<TRecorderProcess> Recorder;
  unsigned long Window = 0;
  int Scale = 1;
  // Whether the program loads the window system's accessibility bridge (the test then gives it
  // the accessibility services in Start's Env).
  bool AccessibilityBridge = false;
  uint32_t ReadoutBackground = 0;
  uint32_t LampIdle = 0;  // the record button's lamp while nothing records

 private:
  std::pair<std::vector<std::string>, std::vector<std::string>> FStartedWith;  // prefix, env
};

}  // namespace recorder_e2e
