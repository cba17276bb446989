// The real program, end to end: the GTK window on the test display (Xvfb), real input through
// XTest, sound from a private PulseAudio whose default source is the monitor of a sink into which
// the test plays a tone, and whose default sink is a second null sink. What the program writes
// is decoded and compared with what was played.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/RecorderWindowTest.h"
#include "tests/support/MixerTestEnv.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TonePlayer.h"

namespace {

using namespace recorder_e2e;

// ALSA's default PCM is PulseAudio's, for this process and the programs it starts.
const TAlsaHome AlsaHome(PulseAsoundrc);

// The reading end of a pipe that the program takes for its temporary file. A thread keeps what
// comes while the test lets it read; when the test stops reading, the program's writes block
// once the pipe is full.
class TPipeReader {
 public:
  explicit TPipeReader(const std::string& Path) {
    if (mkfifo(Path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + Path);
    // Open before the program looks at the file: with a reader there, its opens never block.
    FFd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0) throw std::runtime_error("open " + Path);
    // The smallest pipe: a writer nobody reads blocks within a few writes.
    fcntl(FFd, F_SETPIPE_SZ, 4096);
    FThread = std::thread([this] { Run(); });
  }
  ~TPipeReader() {
    End();
    close(FFd);
  }
  TPipeReader(const TPipeReader&) = delete;
  TPipeReader& operator=(const TPipeReader&) = delete;

  void SetReading(bool Value) { FReading = Value; }
  // Ends the thread and takes what the pipe still holds; everything that came through.
  std::vector<uint8_t> Finish() {
    End();
    Take();
    return FBytes;
  }

 private:
  void Run() {
    while (!FEnd) {
      if (!FReading || !Take()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Reads what is there; whether anything was.
  bool Take() {
    uint8_t buffer[65536];
    bool any = false;
    for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0; any = true)
      FBytes.insert(FBytes.end(), buffer, buffer + n);
    return any;
  }
  void End() {
    FEnd = true;
    if (FThread.joinable()) FThread.join();
  }

  int FFd = -1;
  std::vector<uint8_t> FBytes;  // the thread's until it has ended
  std::atomic<bool> FReading{true}, FEnd{false};
  std::thread FThread;
};

// Runs a program with a small file system for its recordings: in a mount namespace of its own
// (as root, or as root of a user namespace of its own), Folder is made read-only, as an installed
// program's folder is, and a tmpfs of Bytes is put on Folder/data/recorder, the recording folder
// of a user whose data folder is Folder/data. The program goes after the returned arguments.
// Empty when this machine allows none of it.
std::vector<std::string> SmallFileSystem(const std::string& Folder, int64_t Bytes) {
  std::vector<std::string> prefix = {"unshare", "--mount"};
  if (geteuid() != 0) prefix.insert(prefix.begin() + 1, "--map-root-user");
  prefix.insert(prefix.end(),
                {"sh", "-c",
                 "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && "
                 "mount -t tmpfs -o size=\"$1\" recorder-small \"$0/data/recorder\" && "
                 "exec \"$2\"",
                 Folder, std::to_string(Bytes)});
  std::filesystem::create_directories(Folder + "/data/recorder");
  std::vector<std::string> probe = prefix;
  probe.push_back("true");
  return RunProgram(probe) == 0 ? prefix : std::vector<std::string>{};
}

class RecorderE2E : public TRecorderWindowTest {
 protected:
  RecorderE2E() { Program = RECORDER_PATH; }

  // Saves the take through the save dialog as Name in Folder/saved, and checks that the saved
  // file is the take byte for byte and holds the tone for the Recorded seconds (the capture
  // starts at the click and ends at the stop, each within a fifth of a second, as
  // RecordingSpansTheClicks measures; the encoder adds a few frames of delay and padding).
  void SaveTheTake(const std::string& Name, double Recorded) {
    const std::string saved = Folder + "/saved/" + Name;
    std::filesystem::create_directories(Folder + "/saved");
    ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(saved); }, 10s));
    ExpectRecordingOfTheTone(saved, Recorded - 0.5, Recorded + 0.3);
    EXPECT_EQ(ReadBytes(saved), ReadBytes(Recorder->TempFile()));
  }
};

// Record a few seconds, watch the level bar move, stop, save, and leave by the exit button.
TEST_F(RecorderE2E, RecordsTheToneSavesItAndLeavesByTheExitButton) {
  const TTonePlayer steady;  // the monitor delivers from the start, as a microphone does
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
  ASSERT_NO_FATAL_FAILURE(SaveTheTake("take-1.mp3", recorded));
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

// Everything by the keyboard, with no pointer event at all once the program runs: Tab to the
// record button (its focus ring shows) and Space records a few seconds; Ctrl+Shift+R stops and
// the save dialog is answered by keys; the recording is the tone. Shift+Tab to the volume slider,
// whose keys set the device's volume (the sink's, read back from the sound server); Ctrl+Q
// leaves through the closing sequence, with status 0.
TEST_F(RecorderE2E, EverythingByTheKeyboard) {
  const TTonePlayer steady;
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start());
  FocusWindow(Window);
  // The record button is the third stop: the title and the exit button come first.
  constexpr TPlace RingCorner{14 + 3, 46 + 3};  // a dot of the record button's focus ring
  const uint32_t unfocused = Pixel(RingCorner);
  for (int i = 0; i < 3; ++i) X.PressKey("Tab");
  EXPECT_TRUE(WaitFor([&] { return Pixel(RingCorner) == (~unfocused & 0xFFFFFF); }, 10s))
      << "no focus ring on the record button";
  X.PressKey("space");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 10s)) << "not recording";
  std::this_thread::sleep_until(started + 3s);  // the length of the recording
  X.PressKeys({"Control_L", "Shift_L", "r"});
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string saved = Folder + "/saved/by-keys.mp3";
  std::filesystem::create_directories(Folder + "/saved");
  ASSERT_NO_FATAL_FAILURE(SaveAsByKeys(saved));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(saved); }, 10s));
  ExpectRecordingOfTheTone(saved, recorded - 0.5, recorded + 0.3);

  // The record button handed the focus to its stop button; the slider comes before it.
  FocusWindow(Window);
  constexpr TPlace SliderRingCorner{234 + 2, 94 + 2};
  const uint32_t slider_unfocused = Pixel(SliderRingCorner);
  X.PressKeys({"Shift_L", "Tab"});
  EXPECT_TRUE(
      WaitFor([&] { return Pixel(SliderRingCorner) == (~slider_unfocused & 0xFFFFFF); }, 10s))
      << "no focus ring on the slider";
  auto sink_volume = [&] { return ServerVolume("sink", "recorder_play_sink").first; };
  X.PressKey("Home");
  EXPECT_TRUE(WaitFor([&] { return sink_volume() == 0; }, 10s)) << sink_volume();
  X.PressKey("End");
  EXPECT_TRUE(WaitFor([&] { return sink_volume() >= 65000; }, 10s)) << sink_volume();
  X.PressKey("Left");
  EXPECT_TRUE(WaitFor([&] { return sink_volume() > 0 && sink_volume() < 65000; }, 10s))
      << sink_volume();
  const long one_step = sink_volume();
  X.PressKey("Page_Down");
  EXPECT_TRUE(WaitFor([&] { return sink_volume() > 0 && sink_volume() < one_step; }, 10s))
      << sink_volume();

  const auto closing = std::chrono::steady_clock::now();
  X.PressKeys({"Control_L", "q"});
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count(), 1.4)
      << "Ctrl+Q goes through the closing sequence";
}

// The recording spans the time between the record and stop clicks, within a fifth of a second
// at each end; killed (SIGKILL) 5 s in, the temporary file holds all but at most half a second of
// what a stop at that moment gives. A tone from 1 s to 3 s after the record click marks where the
// file lies on the clock.
class RecordingSpansTheClicks : public RecorderE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordingSpansTheClicks, KilledOrStopped) {
  const bool killed = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTonePlayer tone;
  const auto start = std::chrono::steady_clock::now();
  Click(RecordButton);
  // The timeline of the recording, not waits for anything.
  std::this_thread::sleep_until(start + 1s);
  tone.StartTone();
  std::this_thread::sleep_until(start + 3s);
  tone.StopTone();
  std::this_thread::sleep_until(start + 5s);
  const double stopped = SecondsBetween(start, std::chrono::steady_clock::now());
  if (killed) {
    kill(Recorder->Pid(), SIGKILL);
    EXPECT_EQ(Recorder->WaitForExit(10s), -2);
  } else {
    Click(StopRecordButton);
    // The save dialog comes once the recording is finished.
    ASSERT_NE(WaitForBox(), 0u) << "no save dialog";
  }
  TDecoded d;
  ASSERT_NO_THROW(d = DecodeMp3(Recorder->TempFile(), killed));
  TRecordingOnTheClock at;
  ASSERT_NO_THROW(at = PlaceOnTheClock(d, tone, start));
  std::cout << "  the recording begins " << at.Begin << " s after the record click and ends "
            << at.End - stopped << " s after the " << (killed ? "kill" : "stop click") << "\n";
  EXPECT_GE(at.Begin, -0.1) << "sound from before the record click";
  EXPECT_LE(at.Begin, 0.2) << "the start of the recording is missing";
  if (killed) {
    EXPECT_GE(at.End, stopped - 0.5) << "more than half a second waited in memory";
    EXPECT_LE(at.End, stopped + 0.05);
  } else {
    EXPECT_NEAR(at.End, stopped, 0.2);
    ASSERT_NO_FATAL_FAILURE(CancelSaveDialog());
    X.SendCloseRequest(Window);
    EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  }
}

INSTANTIATE_TEST_SUITE_P(RecorderE2E, RecordingSpansTheClicks, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Killed" : "Stopped"; });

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

// ---- one window per user ----

// A second start while the window runs, with a session bus of the test's own or with none. On the
// bus the second start finds the window by the program's name there and brings it forward (the
// window takes the keyboard focus); without one, by the lock beside the take file. Either way it
// ends promptly with status 0 and shows no window; the first window stays. Once the first has
// gone, a start is the window again.
class ASecondStart : public RecorderE2E, public ::testing::WithParamInterface<bool> {
 protected:
  std::vector<std::string> BusEnv() {
    if (!GetParam()) return {};
    Bus = std::make_unique<TSessionBus>(Folder);
    return {Bus->Env()};
  }
  // Starts the program again and waits for its end: its exit status, and in Shown whether it
  // showed a window meanwhile.
  int StartAgainAndWait(bool& Shown) {
    const std::unique_ptr<TChildProcess> again = StartAgain();
    int status = -1;
    Shown = false;
    WaitFor(
        [&] {
          Shown = Shown || X.FindProcessWindow(again->Pid()) != 0;
          return (status = again->WaitForExit(0ms)) != -1;
        },
        30s);
    return status;
  }
  std::unique_ptr<TSessionBus> Bus;
};

TEST_P(ASecondStart, LeavesOneWindowAndEndsWithZero) {
  const std::vector<std::string> env = BusEnv();
  if (Bus) REQUIRE_SERVICE(Bus->Ok(), "No session bus (dbus-daemon --session did not start)");
  ASSERT_NO_FATAL_FAILURE(Start({}, env));
  X.ClearFocus();
  ASSERT_FALSE(X.HasFocus(Window));

  bool shown = false;
  EXPECT_EQ(StartAgainAndWait(shown), 0) << ReadText(Folder + "/recorder-again.log");
  EXPECT_FALSE(shown) << "the second start showed a window";
  EXPECT_EQ(Recorder->WaitForExit(0ms), -1) << "the first window ended";
  EXPECT_TRUE(X.Viewable(Window));
  if (Bus) {
    EXPECT_TRUE(WaitFor([&] { return X.HasFocus(Window); }, 10s))
        << "the first window was not brought forward";
  }

  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  ASSERT_NO_FATAL_FAILURE(Start({}, env));
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
}

INSTANTIATE_TEST_SUITE_P(RecorderE2E, ASecondStart, ::testing::Values(false, true),
                         [](const auto& Info) {
                           return Info.param ? "OnASessionBus" : "WithoutABus";
                         });

// Starts while the window records, and while its save dialog is open after the stop, leave the
// take alone: what is saved is the tone for the whole length of the recording.
TEST_F(RecorderE2E, SecondStartsDuringARecordingAndItsSaveLeaveTheTakeWhole) {
  const TTonePlayer steady;
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(Start());
  Click(RecordButton);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return BarPixelsLit() > 0; }, 10s)) << "the level bar never moved";
  {
    const std::unique_ptr<TChildProcess> again = StartAgain();
    EXPECT_EQ(again->WaitForExit(30s), 0) << ReadText(Folder + "/recorder-again.log");
  }
  // At least a second of recording after the second start: the length of the take, not a wait.
  std::this_thread::sleep_until(std::max(started + 4s, std::chrono::steady_clock::now() + 1s));
  Click(StopRecordButton);
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_NE(WaitForBox(), 0u) << "no save dialog";
  {
    const std::unique_ptr<TChildProcess> again = StartAgain();
    EXPECT_EQ(again->WaitForExit(30s), 0) << ReadText(Folder + "/recorder-again.log");
  }
  ASSERT_NO_FATAL_FAILURE(SaveTheTake("take.mp3", recorded));
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
}

// The command line runs beside the window, on the same session bus and from the same folder: it
// takes neither the window's name nor its lock, and records into its own file only.
TEST_F(RecorderE2E, TheCommandLineRecordsBesideARunningWindow) {
  PlayTone();
  TSessionBus bus(Folder);
  REQUIRE_SERVICE(bus.Ok(), "No session bus (dbus-daemon --session did not start)");
  ASSERT_NO_FATAL_FAILURE(Start({}, {bus.Env()}));
  const std::string file = Folder + "/command-line.mp3", log = Folder + "/command-line.log";
  TChildProcess run({Recorder->Program(), "--record", file, "--seconds", "2"}, {bus.Env()}, {}, log,
                    log);
  EXPECT_EQ(run.WaitForExit(60s), 0) << ReadText(log);
  ExpectRecordingOfTheTone(file, 2.0, 2.0 + 8192 / 176400.0 + 0.1);
  EXPECT_FALSE(std::filesystem::exists(Recorder->TempFile())) << "the window's take was written";
  EXPECT_EQ(Recorder->WaitForExit(0ms), -1) << "the window ended";
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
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
  std::vector<int16_t> left;
  ASSERT_NO_FATAL_FAILURE(HearListening(left));
  const std::vector<int16_t> heard = StrongestHalfSecond(left, ToneHz);
  ASSERT_FALSE(heard.empty()) << "less than a second was heard";
  EXPECT_GT(ToneShare(heard, ToneHz, 44100), 0.6);
  EXPECT_GT(Rms(heard, 0, heard.size()), 12000 / std::sqrt(2.0) * 0.5);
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

// A start whose capture cannot be opened says why and leaves the take that was never saved as it
// was, byte for byte: it is still offered at the next start.
TEST_F(RecorderE2E, AFailedStartLeavesTheUnsavedTakeAsItWas) {
  const std::vector<uint8_t> take = SinePcm(44100, 4410, {440, 440}, {0.5, 0.5});
  WriteBytes(Folder + "/TempMP3.MP3", take);
  ASSERT_NO_FATAL_FAILURE(Start());
  const unsigned long offer = WaitForBox();
  ASSERT_NE(offer, 0u) << "the unsaved take was not offered";
  X.SendCloseRequest(offer);  // declined
  ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 10s));

  Server->Kill();  // no sound server: the capture cannot be opened
  Click(RecordButton);
  const unsigned long error = WaitForBox();
  ASSERT_NE(error, 0u) << "the failed start said nothing";
  ASSERT_NO_FATAL_FAILURE(Dismiss(error));
  EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) != LampRed; }, 5s))
      << "the record button still shows a run";
  EXPECT_EQ(ReadBytes(Recorder->TempFile()), take) << "the failed start touched the take";
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0);

  ASSERT_NO_FATAL_FAILURE(Start());
  const unsigned long again = WaitForBox();
  ASSERT_NE(again, 0u) << "the take is no longer offered";
  X.SendCloseRequest(again);
  ASSERT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 10s));
  EXPECT_EQ(ReadBytes(Recorder->TempFile()), take);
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
  // The user's own sound card: ALSA's null PCM, which the capture opens with no sound server
  // (the test's server is not this user's to reach).
  WriteFile(data + "/.asoundrc", "pcm.!default { type null }\n");
  ASSERT_NO_FATAL_FAILURE(Start(prefix, {"XDG_DATA_HOME=" + data, "HOME=" + data}));
  Click(RecordButton);
  const std::string take = data + "/recorder/TempMP3.MP3";
  EXPECT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(take, ec) > 0 && !ec;
      },
      20s))
      << "nothing recorded into " << take << ": " << ReadText(Recorder->Log());
  EXPECT_FALSE(std::filesystem::exists(Recorder->TempFile()));
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  chmod(Folder.c_str(), 0700);
}

// How sharp the text in Area is (window pixels; Image has Scale device pixels per window pixel):
// of the pixels that are not the area's background (its commonest colour), the share that is
// neither background nor ink (its darkest colour). Antialiased glyph edges are that grey; drawn at
// a higher resolution an edge is a smaller part of each glyph, blurred it is a larger one.
double IntermediateShare(const std::vector<uint32_t>& Image, int Scale, TPlace From, TPlace To) {
  const int width = WindowWidth * Scale;
  std::map<uint32_t, int> counts;
  uint32_t ink = 0xFFFFFF;
  auto luma = [](uint32_t p) {
    return ((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF);
  };
  for (int y = From.Y * Scale; y < To.Y * Scale; ++y)
    for (int x = From.X * Scale; x < To.X * Scale; ++x) {
      const uint32_t p = Image[static_cast<size_t>(y * width + x)];
      ++counts[p];
      if (luma(p) < luma(ink)) ink = p;
    }
  const auto background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  int touched = 0, grey = 0;
  for (const auto& [p, n] : counts) {
    if (p == background) continue;
    touched += n;
    if (p != ink) grey += n;
  }
  return touched == 0 ? 1.0 : static_cast<double>(grey) / touched;
}

// On a screen of twice the density (GDK_SCALE=2) the window is drawn at device pixels: the skin,
// bevels and bar are the scale-1 pixels in whole 2 x 2 blocks, the text is drawn at the finer
// resolution (as sharp as at scale 1, not a blurred enlargement), and clicks land on their buttons.
TEST_F(RecorderE2E, OnADoubleDensityScreenTheWindowIsDrawnAtDevicePixels) {
  PlayTone();
  X.MovePointerOnScreen(0, 0);  // no button under the pointer: nothing hovered
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<uint32_t> one = X.Read(Window, WindowWidth, WindowHeight);
  ASSERT_FALSE(one.empty());
  Click(ExitButton);
  ASSERT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());

  Scale = 2;
  X.MovePointerOnScreen(0, 0);
  ASSERT_NO_FATAL_FAILURE(Start({}, {"GDK_SCALE=2"}));
  const std::vector<uint32_t> two = X.Read(Window, WindowWidth * 2, WindowHeight * 2);
  ASSERT_FALSE(two.empty()) << "the window is not twice its size in device pixels";

  int same = 0, split = 0;
  for (int y = 0; y < WindowHeight; ++y)
    for (int x = 0; x < WindowWidth; ++x) {
      auto at = [&](int i, int j) {
        return two[static_cast<size_t>((y * 2 + j) * WindowWidth * 2 + x * 2 + i)];
      };
      const uint32_t p = at(0, 0);
      const bool whole = at(1, 0) == p && at(0, 1) == p && at(1, 1) == p;
      same += whole && p == one[static_cast<size_t>(y * WindowWidth + x)];
      split += !whole;
    }
  const int all = WindowWidth * WindowHeight;
  EXPECT_GT(same, all * 9 / 10) << "the skin is not the scale-1 skin in whole blocks";
  EXPECT_GT(split, 200) << "the text is the scale-1 text enlarged";
  EXPECT_LT(split, all / 10);
  // The caption of the stop button, inside its bevel.
  const TPlace from{18, 134}, to{94, 152};
  const double sharp1 = IntermediateShare(one, 1, from, to);
  const double sharp2 = IntermediateShare(two, 2, from, to);
  EXPECT_LE(sharp2, sharp1) << "the caption is blurrier than at scale 1";

  Click(RecordButton);
  EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 10s))
      << "the click on the record button did not start a recording";
  EXPECT_TRUE(WaitFor([&] { return BarPixelsLit() > 0; }, 10s)) << "the level bar never moved";
  Click(StopRecordButton);
  ASSERT_NO_FATAL_FAILURE(SaveAs(Folder + "/take.mp3"));
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  TDecoded d;
  ASSERT_NO_THROW(d = DecodeMp3(Folder + "/take.mp3"));
  EXPECT_GT(d.Frames(), 0u);
}

// A reader held up long enough makes the capture lose sound, and the readout says so. The reader
// is held up for real: the temporary file is a pipe that the test stops reading, so the encoder's
// write blocks and nothing pulls from the capture; the sound device has nowhere to put the sound
// meanwhile.
TEST_F(RecorderE2E, CaptureOverrunsShowInTheReadoutAndTheRecordingGoesOn) {
  PlayTone();
  TPipeReader pipe(Folder + "/TempMP3.MP3");
  ASSERT_NO_FATAL_FAILURE(Start());
  Click(RecordButton);
  // "00:0N  0 KB" (a pipe has no size) through two seconds of sound: its widest without overruns.
  const int plain = WatchReadout(2, 20s);
  ASSERT_GT(plain, 0) << "the readout does not advance";
  pipe.SetReading(false);
  std::this_thread::sleep_for(3s);  // the stall: far beyond the sound the device holds
  pipe.SetReading(true);
  // "  1 overrun" is some sixty pixels wide.
  int shown = 0;
  EXPECT_TRUE(WaitFor([&] { return (shown = ReadoutInkWidth()) > plain + 25; }, 20s))
      << "the readout does not show the overrun: " << shown << " pixels, " << plain << " without";
  // Three seconds more: what was captured before the stall and is still waiting to be encoded
  // (at most eight buffers, under a second) and two seconds recorded after it.
  EXPECT_GT(WatchReadout(3, 20s), 0) << "the recording does not go on";
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  const std::string taken = Folder + "/taken.mp3";
  WriteBytes(taken, pipe.Finish());
  // What came after the gap is the tone; the file is finished.
  ExpectRecordingOfTheTone(taken, 4.0, 30.0, 1.0);
}

// Little room on the temporary file's file system: the start says so, the recording starts all
// the same, and the readout shows the minutes left while it runs.
TEST_F(RecorderE2E, LittleRoomOnTheDiskIsToldAtTheStartAndTheRecordingStarts) {
  PlayTone();
  // About three minutes at 128 kbit/s.
  constexpr int64_t Room = 3 * 1024 * 1024;
  std::vector<std::string> prefix = SmallFileSystem(Folder, Room);
  std::vector<std::string> env;
  if (!prefix.empty()) {
    env = {"XDG_DATA_HOME=" + Folder + "/data"};
  } else {
    // No mounting here: a file size limit leaves the same room.
    std::cerr << "No mount namespace: a file size limit stands for the small file system\n";
    prefix = {"prlimit", "--fsize=" + std::to_string(Room), "--"};
  }
  ASSERT_NO_FATAL_FAILURE(Start(prefix, env));
  // The temporary file as this process sees it: inside the program's mount namespace.
  const std::string temp = env.empty() ? Recorder->TempFile()
                                       : "/proc/" + std::to_string(Recorder->Pid()) + "/root" +
                                             Folder + "/data/recorder/TempMP3.MP3";
  Click(RecordButton);
  const unsigned long box = WaitForBox();
  ASSERT_NE(box, 0u) << "no warning";
  ASSERT_NO_FATAL_FAILURE(Dismiss(box));
  // Also what shows the window repainted where the box was.
  ASSERT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 10s))
      << "the recording does not run";
  const auto size = [&] {
    struct stat st {};
    return stat(temp.c_str(), &st) == 0 ? st.st_size : -1;
  };
  EXPECT_TRUE(WaitFor([&] { return size() > 16000; }, 10s)) << "the recording does not grow";
  if (!env.empty()) {
    struct statfs fs {};
    ASSERT_EQ(statfs(temp.c_str(), &fs), 0);
    EXPECT_EQ(fs.f_type, static_cast<decltype(fs.f_type)>(TMPFS_MAGIC)) << "not on the tmpfs";
  }
  // "00:0N  NN KB  3 min left" while it runs; once stopped, the final size alone.
  int running = 0, stopped = 0;
  ASSERT_TRUE(WaitFor([&] { return (running = ReadoutInkWidth()) > 0; }, 10s));
  Click(StopRecordButton);
  ASSERT_NO_FATAL_FAILURE(CancelSaveDialog());
  ASSERT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampIdle; }, 10s));
  ASSERT_TRUE(WaitFor([&] { return (stopped = ReadoutInkWidth()) > 0; }, 10s));
  EXPECT_GT(running, stopped + 25) << "the minutes left do not show while recording";
  Click(ExitButton);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
}

// A file size limit that the recording reaches stops it with a message, rather than ending the
// program: what was recorded up to the limit stays and plays.
TEST_F(RecorderE2E, AFileSizeLimitStopsTheRecordingWithItsReason) {
  PlayTone();
  constexpr int Limit = 128 * 1024;  // about eight seconds at 128 kbit/s
  ASSERT_NO_FATAL_FAILURE(Start({"prlimit", "--fsize=" + std::to_string(Limit), "--"}));
  Click(RecordButton);
  const unsigned long warning = WaitForBox();
  ASSERT_NE(warning, 0u) << "no warning about the room";
  ASSERT_NO_FATAL_FAILURE(Dismiss(warning));
  const unsigned long error = WaitForBox();
  ASSERT_NE(error, 0u) << "no message when the limit is reached: " << ReadText(Recorder->Log());
  ASSERT_NO_FATAL_FAILURE(Dismiss(error));
  EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampIdle; }, 10s))
      << "the record button still shows a run";
  EXPECT_EQ(Recorder->WaitForExit(0ms), -1) << "the program has ended";
  EXPECT_EQ(std::filesystem::file_size(Recorder->TempFile()), uintmax_t{Limit});
  TDecoded d;
  ASSERT_NO_THROW(d = DecodeMp3(Recorder->TempFile()));
  EXPECT_GE(d.Frames() / 44100.0, Limit * 8 / 128000.0 - 0.2);
  X.SendCloseRequest(Window);
  EXPECT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
}

}  // namespace
