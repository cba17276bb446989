// The real program without its window: `recorder --record FILE ...` with no display at all,
// recording from a private PulseAudio whose default source is the monitor of a sink into which
// the test plays a tone. What it writes is decoded and compared with what was played.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Mp3Decode.h"
#include "tests/support/RecorderE2E.h"
#include "tests/support/RecorderProcess.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/TonePlayer.h"

namespace {

// ALSA's default PCM is PulseAudio's, for this process and the programs it starts.
const TAlsaHome AlsaHome(PulseAsoundrc);

using namespace std::chrono_literals;

constexpr int ToneHz = 440;

// One run of `recorder ARGS...` with no display in its environment, its standard output and
// standard error kept apart in files. Prefix goes before the program (prlimit ...).
class TCommandRun {
 public:
  TCommandRun(const std::string& Folder, const std::vector<std::string>& Args,
              const std::vector<std::string>& Env = {}, const std::vector<std::string>& Prefix = {})
      : FFolder(Folder),
        FChild(CommandLine(Prefix, Args), InEnglish(Env), {"DISPLAY", "WAYLAND_DISPLAY"}, Out(),
               Err()) {}

  pid_t Pid() const { return FChild.Pid(); }
  std::string Out() const { return FFolder + "/stdout.txt"; }
  std::string Err() const { return FFolder + "/stderr.txt"; }

  // The exit status once the process has ended within Timeout; -1 when it is still running,
  // -2 when it did not exit normally.
  int WaitForExit(std::chrono::milliseconds Timeout) { return FChild.WaitForExit(Timeout); }

 private:
  // The program speaks English here unless the test chooses a language (Env sets LANG).
  static std::vector<std::string> InEnglish(std::vector<std::string> Env) {
    const bool chosen = std::any_of(Env.begin(), Env.end(),
                                    [](const std::string& E) { return E.rfind("LANG=", 0) == 0; });
    if (!chosen) Env.push_back("LANG=en_US.UTF-8");
    for (const char* name : {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}) Env.push_back(name);
    return Env;
  }
  static std::vector<std::string> CommandLine(std::vector<std::string> Prefix,
                                              const std::vector<std::string>& Args) {
    Prefix.push_back(RECORDER_PATH);
    Prefix.insert(Prefix.end(), Args.begin(), Args.end());
    return Prefix;
  }

  std::string FFolder;
  TChildProcess FChild;
};

class CommandLineE2E : public TRecorderE2ETest {
 protected:
  CommandLineE2E() : TRecorderE2ETest("recorder-cli", ToneHz) {}

  // A file whose sound is the tone, of a length in the range; a finished one (Tagged) carries
  // the window's tags. The tone is looked for in the last FromEnd seconds, or past the first
  // half second (the capture may begin before the tone reaches the monitor) when FromEnd is 0.
  void ExpectRecordingOfTheTone(const std::string& Path, double MinSeconds, double MaxSeconds,
                                bool Tagged = true, double FromEnd = 0) {
    SCOPED_TRACE(Path);
    std::vector<int16_t> tail;
    ExpectSoundOfTheTone(Path, MinSeconds, MaxSeconds, FromEnd, tail);
    if (tail.empty()) return;
    EXPECT_EQ(StrongestFrequency(tail), ToneHz);
    const TId3v1 tag = ReadId3v1(Path);
    EXPECT_EQ(tag.Title, Tagged ? "Recording" : "");
    EXPECT_EQ(tag.Artist, Tagged ? "Quorvin" : "");
  }
};

TEST_F(CommandLineE2E, RecordsTheGivenSecondsOfTheToneWithoutADisplay) {
  PlayTone();
  const std::string file = Folder + "/take.mp3";
  TCommandRun run(Folder, {"--record", file, "--seconds", "3"});
  EXPECT_EQ(run.WaitForExit(30s), 0) << ReadText(run.Err());
  EXPECT_EQ(ReadText(run.Err()), "");
  // Three seconds of sound, the last capture block passing the limit by at most 8192 bytes, and
  // the encoder's own delay and padding of a few frames.
  ExpectRecordingOfTheTone(file, 3.0, 3.0 + 8192 / 176400.0 + 0.1);
}

TEST_F(CommandLineE2E, ABitRateSetsTheStream) {
  PlayTone();
  const std::string file = Folder + "/take.mp3";
  TCommandRun run(Folder, {"--record=" + file, "--seconds=1", "--bitrate=64"});
  ASSERT_EQ(run.WaitForExit(30s), 0) << ReadText(run.Err());
  const TDecoded d = DecodeMp3(file);
  EXPECT_EQ(d.Rate, 44100) << "the encoder resampled the stream";
  ASSERT_FALSE(d.BitRates.empty());
  for (int kbps : d.BitRates) ASSERT_EQ(kbps, 64);
}

// A signal ends the recording, and the file is finished and tagged all the same.
TEST_F(CommandLineE2E, ASignalFinishesTheFileAndExitsWithZero) {
  PlayTone();
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string file = Folder + "/take-" + std::to_string(signal) + ".mp3";
    TCommandRun run(Folder, {"--record", file});
    // Two seconds of 128 kbit/s, written as it is recorded.
    ASSERT_TRUE(WaitFor(
        [&] {
          struct stat st {};
          return stat(file.c_str(), &st) == 0 && st.st_size > 32000;
        },
        30s))
        << ReadText(run.Err());
    ASSERT_EQ(run.WaitForExit(0ms), -1) << "still recording";
    kill(run.Pid(), signal);
    EXPECT_EQ(run.WaitForExit(20s), 0) << ReadText(run.Err());
    EXPECT_EQ(ReadText(run.Err()), "");
    ExpectRecordingOfTheTone(file, 1.5, 10);
  }
}

// While it records, the main thread sleeps until something is to be done: the run's end or a
// signal wakes it, not a look at the clock many times a second.
TEST_F(CommandLineE2E, TheMainThreadSleepsWhileItRecords) {
  PlayTone();
  const std::string file = Folder + "/take.mp3";
  TCommandRun run(Folder, {"--record", file});
  ASSERT_TRUE(WaitFor(
      [&] {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 && st.st_size > 16000;  // a second recorded
      },
      30s))
      << ReadText(run.Err());
  const uint64_t before = MainThreadSleeps(run.Pid());
  std::this_thread::sleep_for(3s);  // the span measured, not a wait for anything
  const uint64_t after = MainThreadSleeps(run.Pid());
  kill(run.Pid(), SIGINT);
  EXPECT_EQ(run.WaitForExit(20s), 0) << ReadText(run.Err());
  ASSERT_GT(before, 0u) << "no main thread to read";
  EXPECT_LE(after - before, 6u) << "the main thread woke " << after - before << " times in 3 s";
}

// The recording spans the run: from the program's start to the signal within a fifth of a second
// at each end. Killed (SIGKILL), the file still holds all but at most half a second of what a
// stop at that moment gives: little sound waits in memory. A tone from 1 s to 3 s into the run
// marks where the file lies on the clock.
TEST_F(CommandLineE2E, TheFileSpansTheRunFromItsStartToTheSignal) {
  for (int signal : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    TTonePlayer tone;
    const std::string file = Folder + "/take-" + std::to_string(signal) + ".mp3";
    const auto start = std::chrono::steady_clock::now();
    TCommandRun run(Folder, {"--record", file});
    // The timeline of the run, not waits for anything.
    std::this_thread::sleep_until(start + 1s);
    tone.StartTone();
    std::this_thread::sleep_until(start + 3s);
    tone.StopTone();
    std::this_thread::sleep_until(start + 5s);
    ASSERT_EQ(run.WaitForExit(0ms), -1) << ReadText(run.Err());
    const double signalled = SecondsBetween(start, std::chrono::steady_clock::now());
    kill(run.Pid(), signal);
    EXPECT_EQ(run.WaitForExit(20s), signal == SIGKILL ? -2 : 0) << ReadText(run.Err());
    TDecoded d;
    ASSERT_NO_THROW(d = DecodeMp3(file, signal == SIGKILL));
    TRecordingOnTheClock at;
    ASSERT_NO_THROW(at = PlaceOnTheClock(d, tone, start));
    std::cout << "  the recording begins " << at.Begin << " s after the program's start and ends "
              << at.End - signalled << " s after the signal\n";
    EXPECT_GE(at.Begin, -0.1) << "sound from before the program started";
    // The goal from the program's start (its exec) to the first sample is a fifth of a second,
    // which bench_capture_delay measures on the Release build (0.08 s there). Under the
    // sanitizers the loading of the program and its libraries alone takes from a tenth of a
    // second to nearly one on a loaded machine, so the bound here only catches a start that
    // waits for something.
    EXPECT_LE(at.Begin, 2.0) << "the start of the run is missing";
    if (signal == SIGKILL) {
      EXPECT_GE(at.End, signalled - 0.5) << "more than half a second waited in memory";
      EXPECT_LE(at.End, signalled + 0.05);
    } else {
      EXPECT_NEAR(at.End, signalled, 0.2);
    }
  }
}

// What cannot be done is said on standard error with a non-zero status.
TEST_F(CommandLineE2E, ErrorsSayWhyAndExitNonZero) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args, Env;
    int Status;
    std::vector<const char*> Said;
  };
  const std::string file = Folder + "/take.mp3";
  const std::vector<TCase> cases = {
      {"a folder that does not exist",
       {"--record", Folder + "/no-such-folder/take.mp3", "--seconds", "1"},
       {},
       1,
       {"Cannot create file", "no-such-folder/take.mp3", "No such file or directory"}},
      {"no encoder library",
       {"--record", file, "--seconds", "1"},
       {std::string("LD_LIBRARY_PATH=") + LAME_PARTIAL_DIR},
       1,
       {"lame_enc.dll library could not be loaded."}},
      {"a bit rate the stream cannot have",
       {"--record", file, "--bitrate", "100"},
       {},
       2,
       {"--bitrate must be one of", "\"100\"", "recorder --help"}},
      {"an unknown option", {"--recrod", file}, {}, 2, {"unknown argument \"--recrod\""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCommandRun run(Folder, c.Args, c.Env);
    EXPECT_EQ(run.WaitForExit(30s), c.Status);
    const std::string said = ReadText(run.Err());
    for (const char* s : c.Said) EXPECT_NE(said.find(s), std::string::npos) << said;
    EXPECT_EQ(said.rfind("recorder: ", 0), 0u) << said;
    EXPECT_EQ(ReadText(run.Out()), "");
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is recorded";
  }

  // No sound server: the input cannot be opened, and the file is not created.
  Server->Kill();
  TCommandRun run(Folder, {"--record", file, "--seconds", "1"});
  EXPECT_EQ(run.WaitForExit(30s), 1);
  const std::string said = ReadText(run.Err());
  EXPECT_NE(said.find("Cannot open the sound input device"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(file)) << "a failed start leaves nothing behind";
}

// A start that fails leaves a file the user already had as it was.
TEST_F(CommandLineE2E, AFailedStartKeepsAnExistingFile) {
  const std::string file = Folder + "/take.mp3";
  const std::vector<uint8_t> earlier = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i',
                                        'e', 'r', ' ', 't', 'a', 'k', 'e'};
  WriteBytes(file, earlier);
  struct TCase {
    const char* Name;
    std::vector<std::string> Env;
    bool NoServer;
  };
  const std::vector<TCase> cases = {
      {"no encoder library", {std::string("LD_LIBRARY_PATH=") + LAME_PARTIAL_DIR}, false},
      {"no sound server", {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NoServer) Server->Kill();
    TCommandRun run(Folder, {"--record", file, "--seconds", "1"}, c.Env);
    EXPECT_EQ(run.WaitForExit(30s), 1) << ReadText(run.Err());
    EXPECT_EQ(ReadBytes(file), earlier);
  }
}

// Under a file size limit the recording ends with a write error rather than SIGXFSZ: the program
// says why and exits 1, and what it wrote up to the limit plays.
TEST_F(CommandLineE2E, AFileSizeLimitEndsTheRecordingWithItsReason) {
  PlayTone();
  const std::string file = Folder + "/take.mp3";
  constexpr int Limit = 64 * 1024;  // about four seconds at 128 kbit/s
  TCommandRun run(Folder, {"--record", file, "--seconds", "60"}, {},
                  {"prlimit", "--fsize=" + std::to_string(Limit), "--"});
  EXPECT_EQ(run.WaitForExit(60s), 1) << "status -2: ended by a signal";
  const std::string said = ReadText(run.Err());
  for (const char* s : {"recorder: Cannot write to file", "take.mp3", "File too large"})
    EXPECT_NE(said.find(s), std::string::npos) << said;
  EXPECT_EQ(std::filesystem::file_size(file), uintmax_t{Limit}) << "written up to the limit";
  ExpectRecordingOfTheTone(file, Limit * 8 / 128000.0 - 0.2, Limit * 8 / 128000.0 + 0.1, false);
}

// A recording stopped for a while (Ctrl-Z in a terminal, SIGSTOP) goes on once it is continued:
// the time it stood still is not taken for a sound input that went silent. The sound of that
// time is lost.
TEST_F(CommandLineE2E, ARecordingStoppedForAWhileGoesOnWhenContinued) {
  PlayTone();
  const std::string file = Folder + "/take.mp3";
  TCommandRun run(Folder, {"--record", file});
  const auto size = [&] {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_size : 0;
  };
  ASSERT_TRUE(WaitFor([&] { return size() > 16000; }, 30s)) << ReadText(run.Err());
  kill(run.Pid(), SIGSTOP);
  std::this_thread::sleep_for(5s);  // the length of the stop: beyond the input's silence limit
  kill(run.Pid(), SIGCONT);
  const off_t resumed = size();
  EXPECT_TRUE(WaitFor([&] { return size() > resumed + 32000; }, 20s))
      << "the recording does not go on: " << ReadText(run.Err());
  kill(run.Pid(), SIGTERM);
  EXPECT_EQ(run.WaitForExit(20s), 0) << ReadText(run.Err());
  EXPECT_EQ(ReadText(run.Err()), "");
  // The sound lost during the stop breaks the tone once: the tone is looked for after it.
  ExpectRecordingOfTheTone(file, 3, 30, true, 1.0);
}

TEST_F(CommandLineE2E, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    TCommandRun run(Folder, {option});
    EXPECT_EQ(run.WaitForExit(30s), 0);
    EXPECT_EQ(ReadText(run.Err()), "");
    const std::string out = ReadText(run.Out());
    EXPECT_EQ(out.rfind(option == std::string("--help") ? "Usage: recorder " : "recorder ", 0), 0u)
        << out;
  }
}

// The help and the errors follow the language: English under an English locale and under one
// without a catalog, Chinese under a Chinese locale and under the C locale.
TEST_F(CommandLineE2E, HelpAndErrorsFollowTheLanguage) {
  struct TCase {
    const char *Lang, *Help, *Error;
  };
  const TCase cases[] = {
      {"en_US.UTF-8", "Usage: recorder ", "recorder: unknown argument \"--odd\"\nTry "},
      {"de_DE.UTF-8", "Usage: recorder ", "recorder: unknown argument \"--odd\"\nTry "},
      {"zh_CN.UTF-8", "用法: recorder ", "recorder: 未知参数 \"--odd\"\n运行 "},
      {"C", "用法: recorder ", "recorder: 未知参数 \"--odd\"\n运行 "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lang);
    const std::vector<std::string> env = {std::string("LANG=") + c.Lang};
    TCommandRun help(Folder, {"--help"}, env);
    EXPECT_EQ(help.WaitForExit(30s), 0);
    const std::string out = ReadText(help.Out());
    EXPECT_EQ(out.rfind(c.Help, 0), 0u) << out;
    for (const char* option : {"--record", "--seconds", "--bitrate", "--input", "--list-inputs"})
      EXPECT_NE(out.find(option), std::string::npos) << option;
    TCommandRun bad(Folder, {"--odd"}, env);
    EXPECT_EQ(bad.WaitForExit(30s), 2);
    EXPECT_EQ(ReadText(bad.Err()).rfind(c.Error, 0), 0u) << ReadText(bad.Err());
  }
}

// What the sound server says of its sources reaches the terminal without its control
// characters: a source that describes itself with an escape sequence, a bell and a tab is listed
// on one line with them written out.
TEST_F(CommandLineE2E, ListedInputsHoldNoControlCharacters) {
  const int module =
      Server->LoadNullSink("recorder_odd_sink", "\x1b[2J\x1b]0;title\x07Odd\tOutput & \u00e9");
  ASSERT_GE(module, 0);
  TCommandRun list(Folder, {"--list-inputs"});
  ASSERT_EQ(list.WaitForExit(30s), 0) << ReadText(list.Err());
  const std::string out = ReadText(list.Out());
  for (unsigned char c : out)
    EXPECT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F)) << "byte " << int(c);
  // Name, tab, description: one tab a line, the separator.
  std::istringstream lines(out);
  bool listed = false;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
    listed |= line ==
              "recorder_odd_sink.monitor\twhat the computer plays: "
              "\\x1b[2J\\x1b]0;title\\x07Odd\\tOutput & \u00e9";
  }
  EXPECT_TRUE(listed) << out;
  Server->UnloadModule(module);
}

// --list-inputs names the inputs; --input, or else the input chosen in the window's settings,
// is what a recording takes.
TEST_F(CommandLineE2E, TheInputIsChosenByNameOrByTheWindowsSettings) {
  PlayTone();
  const std::string other = "recorder_other_sink.monitor";
  const int module = Server->LoadNullSink("recorder_other_sink", "Second Output");
  ASSERT_GE(module, 0);
  constexpr int OtherHz = 1000;
  PlayToneInto("recorder_other_sink", OtherHz, 30);
  // The frequency that the sound holds most of, past its first half second.
  const auto strongest = [](const std::string& Path) {
    const TDecoded d = DecodeMp3(Path);
    const std::vector<int16_t> left = d.Channel(0);
    if (left.size() < 44100) return 0;
    const std::vector<int16_t> tail(left.begin() + 22050, left.end());
    return StrongestFrequency(tail);
  };

  TCommandRun list(Folder, {"--list-inputs"});
  ASSERT_EQ(list.WaitForExit(30s), 0) << ReadText(list.Err());
  EXPECT_EQ(ReadText(list.Err()), "");
  std::vector<std::string> lines;
  std::istringstream out(ReadText(list.Out()));
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << ReadText(list.Out());
  EXPECT_EQ(lines[0].rfind("default\tthe default input", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("recorder_test_sink.monitor\twhat the computer plays: ", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2].rfind("recorder_play_sink.monitor\twhat the computer plays: ", 0), 0u)
      << lines[2];
  EXPECT_EQ(lines[3], other + "\twhat the computer plays: Second Output");

  const std::string file = Folder + "/take.mp3";
  {
    TCommandRun run(Folder, {"--record", file, "--seconds", "2", "--input", other});
    ASSERT_EQ(run.WaitForExit(30s), 0) << ReadText(run.Err());
    EXPECT_EQ(ReadText(run.Err()), "");
    EXPECT_EQ(strongest(file), OtherHz);
    std::filesystem::remove(file);
  }
  {
    TCommandRun run(Folder, {"--record", file, "--seconds", "2", "--input", "no_such_input"});
    EXPECT_EQ(run.WaitForExit(30s), 2);
    const std::string said = ReadText(run.Err());
    for (const std::string& s : {std::string("recorder: there is no sound input \"no_such_input\""),
                                 std::string("\ndefault\t"), "\n" + other + "\t"})
      EXPECT_NE(said.find(s), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is recorded";
  }

  // Without --input and --bitrate, the window's choices apply.
  const std::string config = Folder + "/config";
  std::filesystem::create_directories(config + "/recorder");
  WriteFile(config + "/recorder/settings.ini", "[recorder]\ninput=" + other + "\nbitrate=64\n");
  {
    TCommandRun run(Folder, {"--record", file, "--seconds", "2"}, {"XDG_CONFIG_HOME=" + config});
    ASSERT_EQ(run.WaitForExit(30s), 0) << ReadText(run.Err());
    EXPECT_EQ(ReadText(run.Err()), "");
    EXPECT_EQ(strongest(file), OtherHz);
    const TDecoded d = DecodeMp3(file);
    ASSERT_FALSE(d.BitRates.empty());
    EXPECT_EQ(std::count(d.BitRates.begin(), d.BitRates.end(), 64),
              static_cast<long>(d.BitRates.size()));
    std::filesystem::remove(file);
  }
  // The window's input gone: the default input, said on standard error.
  Server->UnloadModule(module);
  {
    TCommandRun run(Folder, {"--record", file, "--seconds", "2"}, {"XDG_CONFIG_HOME=" + config});
    ASSERT_EQ(run.WaitForExit(30s), 0) << ReadText(run.Err());
    EXPECT_NE(ReadText(run.Err()).find("\"" + other + "\" chosen in the window is not there now"),
              std::string::npos)
        << ReadText(run.Err());
    EXPECT_EQ(strongest(file), ToneHz);
  }
}

}  // namespace
