// The whole program, as a user meets it, against the command line in the same run:
// - start-up: from starting the program to its window shown and painted (median of a few runs);
// - CPU while recording in real time: the program recording a tone from a private PulseAudio
//   (ALSA default -> pulse) into its MP3 file at 128 kbit/s, against `arecord -f cd | lame -b 128`
//   recording the same source at the same time, in a few rounds. The ratio is the program's CPU
//   over the command line's (median of the rounds), with the program's CPU by thread;
// - the idle window: the program's window shown, neither recording nor listening, after it has
//   settled. Its CPU (% of one core) and its thread switches a second, voluntary and not, summed
//   over all its threads from /proc, against the goals (IdleCpuGoal, IdleSwitchesGoal), with the
//   threads that woke most.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Mp3Decode.h"
#include "tests/support/RecorderProcess.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/XDisplay.h"

namespace {

const TAlsaHome AlsaHome(PulseAsoundrc);

constexpr int StartRuns = 5;
// Recording: rounds of RecordSeconds each (BENCH_RECORD_ROUNDS and BENCH_RECORD_SECONDS in the
// environment change them), and the goal for the ratio of the program's CPU to the command
// line's.
constexpr int RecordRounds = 3;
constexpr int RecordSeconds = 20;
constexpr double RecordingRatioGoal = 1.2;
// The idle window: how long it settles after it is shown, how long it is measured, and the goals.
constexpr int IdleSettleSeconds = 3;
constexpr int IdleSeconds = 10;
constexpr double IdleCpuGoal = 0.2;      // % of one core
constexpr double IdleSwitchesGoal = 20;  // thread switches a second
// The record button and the exit button of the window (client coordinates).
constexpr int RecordX = 56, RecordY = 84, ExitX = 345, ExitY = 17;

double Seconds(std::chrono::steady_clock::duration D) {
  return std::chrono::duration<double>(D).count();
}

// Starts the program and returns the seconds until its window is shown and painted, or -1.
double StartUp(TXDisplay& X, const std::string& Folder, std::unique_ptr<TRecorderProcess>& Run,
               unsigned long& Window) {
  const auto start = std::chrono::steady_clock::now();
  Run = std::make_unique<TRecorderProcess>(RECORDER_PATH, Folder);
  const bool shown = WaitFor(
      [&] {
        Window = X.FindProcessWindow(Run->Pid());
        if (Window == 0) return false;
        const std::vector<uint32_t> px = X.Read(Window, 380, 170);
        return !px.empty() && px[190] != 0;
      },
      std::chrono::seconds(30));
  return shown ? Seconds(std::chrono::steady_clock::now() - start) : -1;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// One thread of a process as /proc shows it: its name, its switches so far (voluntary and not),
// its CPU seconds so far in clock ticks (stat) and to the nanosecond (schedstat; -1 when the
// kernel does not keep it).
struct TThreadSample {
  std::string Name;
  long long Switches = 0;
  double Cpu = 0;
  double Run = -1;
};

// The seconds a thread has run on a CPU, from its schedstat file (nanoseconds); -1 when it cannot
// be read.
double SchedRunSeconds(const std::string& Path) {
  std::ifstream in(Path);
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return static_cast<double>(ns) / 1e9;
}

// Every thread of the process Pid, by thread id.
std::map<pid_t, TThreadSample> ThreadSamples(pid_t Pid) {
  std::map<pid_t, TThreadSample> threads;
  const std::string dir = "/proc/" + std::to_string(Pid) + "/task";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string task = entry.path().string();
    TThreadSample sample;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) sample.Name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        sample.Switches += std::stoll(line.substr(line.find(':') + 1));
    }
    sample.Cpu = StatFileCpuSeconds(task + "/stat");
    sample.Run = SchedRunSeconds(task + "/schedstat");
    if (sample.Cpu >= 0) threads[std::stoi(entry.path().filename().string())] = sample;
  }
  return threads;
}

// CPU time of a thread to the nanosecond where the kernel keeps it (schedstat), else in clock
// ticks.
double SampleSeconds(const TThreadSample& S) {
  return S.Run >= 0 ? S.Run : S.Cpu;
}

// What a thread, or a group of them, used over a span: CPU seconds and thread switches.
struct TUse {
  double Cpu = 0;
  long long Switches = 0;
  TUse& operator+=(const TUse& U) {
    Cpu += U.Cpu;
    Switches += U.Switches;
    return *this;
  }
};

// What each thread of After used since Before (threads that started meanwhile count from 0).
std::map<pid_t, TUse> UseSince(const std::map<pid_t, TThreadSample>& Before,
                               const std::map<pid_t, TThreadSample>& After) {
  std::map<pid_t, TUse> used;
  for (const auto& [tid, now] : After) {
    const auto was = Before.find(tid);
    const bool old = was != Before.end();
    used[tid] = {SampleSeconds(now) - (old ? SampleSeconds(was->second) : 0),
                 now.Switches - (old ? was->second.Switches : 0)};
  }
  return used;
}

struct TIdleFigures {
  double CpuPercent = -1;         // of one core, all threads (those that ended too)
  double SwitchesPerSecond = -1;  // summed over the threads alive at the end
  int ThreadsStarted = 0;         // threads that were not there at the start
  int ThreadsEnded = 0;           // threads there at the start and gone at the end
  std::vector<std::pair<double, std::string>> Busiest;  // switches a second, thread name
};

// The program's idle window: shown, settled, neither recording nor listening, for IdleSeconds.
TIdleFigures IdleWindow(TXDisplay& X, const std::string& Folder) {
  TIdleFigures figures;
  std::unique_ptr<TRecorderProcess> run;
  unsigned long window = 0;
  if (StartUp(X, Folder, run, window) < 0) return figures;
  std::this_thread::sleep_for(std::chrono::seconds(IdleSettleSeconds));
  const pid_t pid = run->Pid();
  const auto before = ThreadSamples(pid);
  const double cpuBefore = ProcessCpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds));
  const double cpuAfter = ProcessCpuSeconds(pid);
  const auto after = ThreadSamples(pid);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  X.MovePointer(window, ExitX, ExitY);
  X.ClickLeft();
  run->WaitForExit(std::chrono::seconds(20));

  // Summed over the threads to the nanosecond, unless a thread ended meanwhile: its last part
  // then counts only in the process's total, in clock ticks.
  double cpu = 0;
  for (const auto& [tid, use] : UseSince(before, after)) cpu += use.Cpu;
  const bool threadEnded = std::any_of(before.begin(), before.end(),
                                       [&](const auto& T) { return !after.contains(T.first); });
  figures.CpuPercent = 100 * (threadEnded ? cpuAfter - cpuBefore : cpu) / seconds;
  long long switches = 0;
  std::map<std::string, double> byName;
  for (const auto& [tid, now] : after) {
    const auto was = before.find(tid);
    const long long n = now.Switches - (was != before.end() ? was->second.Switches : 0);
    if (was == before.end()) ++figures.ThreadsStarted;
    switches += n;
    byName[tid == pid ? now.Name + " (main)" : now.Name] += n / seconds;
  }
  for (const auto& [tid, was] : before)
    if (after.find(tid) == after.end()) ++figures.ThreadsEnded;
  figures.SwitchesPerSecond = switches / seconds;
  for (const auto& [name, rate] : byName) figures.Busiest.emplace_back(rate, name);
  std::sort(figures.Busiest.rbegin(), figures.Busiest.rend());
  return figures;
}

void PrintIdleFigures(const TIdleFigures& F) {
  std::printf("idle window (shown, not recording, not listening), %d s after %d s to settle:\n",
              IdleSeconds, IdleSettleSeconds);
  std::printf("  CPU: %.2f %% of one core (goal at most %.1f %%)\n", F.CpuPercent, IdleCpuGoal);
  std::printf("  thread switches: %.1f a second over all threads (goal at most %.0f)\n",
              F.SwitchesPerSecond, IdleSwitchesGoal);
  std::printf("  threads started during it: %d, ended: %d\n", F.ThreadsStarted, F.ThreadsEnded);
  std::printf("  switches a second by thread name:");
  for (size_t i = 0; i < F.Busiest.size() && i < 6; ++i)
    std::printf("%s %s %.1f", i == 0 ? "" : ",", F.Busiest[i].second.c_str(), F.Busiest[i].first);
  std::printf("\n");
}

// CPU while recording: the program and the command line record the same source at the same
// time, for RecordSeconds a round, so that a load that comes and goes hits both alike; the
// rounds' median ratio is the figure. CPU time is summed over the threads of each process to
// the nanosecond where the kernel keeps it (schedstat), else in clock ticks.

// `arecord | lame` recording the default input into File, at 128 kbit/s; the shell waits for
// both. Returns the shell.
pid_t StartCommandLine(const std::string& File) {
  return Spawn({"sh", "-c",
                "arecord -q -f cd -t raw | lame --quiet -r -s 44.1 --bitwidth 16 --signed "
                "--little-endian -b 128 - '" +
                    File + "' & wait"});
}

// The shell's children (arecord and lame, once both have started).
std::vector<pid_t> ChildrenOf(pid_t Shell) {
  std::vector<pid_t> pids;
  std::ifstream in("/proc/" + std::to_string(Shell) + "/task/" + std::to_string(Shell) +
                   "/children");
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

struct TRecordingRound {
  TUse Program;                                // the whole program over the round
  TUse Reference;                              // arecord and lame together
  double Seconds = 0;                          // wall-clock length of the round
  bool Ok = false;                             // both ran all through it
  std::map<std::string, TUse> ProgramThreads;  // by thread label
  std::map<std::string, TUse> ReferenceParts;  // by process name, all its threads
};

// A thread's label in the breakdown: its name, "(main)" for the process's first thread, and
// its ordinal among the threads of the same name (by thread id) when there are several.
std::map<pid_t, std::string> ThreadLabels(pid_t Pid, const std::map<pid_t, TThreadSample>& S) {
  std::map<std::string, int> count, seen;
  for (const auto& [tid, sample] : S) ++count[sample.Name];
  std::map<pid_t, std::string> labels;
  for (const auto& [tid, sample] : S) {
    std::string label = sample.Name;
    if (tid == Pid)
      label += " (main)";
    else if (count[sample.Name] > 1)
      label += " #" + std::to_string(++seen[sample.Name]);
    labels[tid] = label;
  }
  return labels;
}

TRecordingRound RecordingRound(TXDisplay& X, const std::string& Folder, int Length) {
  TRecordingRound round;
  std::unique_ptr<TRecorderProcess> run;
  unsigned long window = 0;
  if (StartUp(X, Folder, run, window) < 0) return round;
  const pid_t pid = run->Pid();
  X.MovePointer(window, RecordX, RecordY);
  X.ClickLeft();
  const pid_t shell = StartCommandLine(Folder + "/reference.mp3");
  std::vector<pid_t> reference;
  WaitFor(
      [&] {
        reference = ChildrenOf(shell);
        return reference.size() == 2;
      },
      std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start of both
  const auto programBefore = ThreadSamples(pid);
  std::map<pid_t, std::map<pid_t, TThreadSample>> referenceBefore;
  for (pid_t p : reference) referenceBefore[p] = ThreadSamples(p);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(Length));
  const auto programAfter = ThreadSamples(pid);
  std::map<pid_t, std::map<pid_t, TThreadSample>> referenceAfter;
  for (pid_t p : reference) referenceAfter[p] = ThreadSamples(p);
  round.Seconds = Seconds(std::chrono::steady_clock::now() - start);
  // The recording ran all through: the program is recording (its worker took CPU) and both
  // commands are still there.
  const bool referenceRan = reference.size() == 2 && ChildrenOf(shell).size() == 2;

  for (pid_t p : reference) kill(p, SIGTERM);
  waitpid(shell, nullptr, 0);
  X.MovePointer(window, ExitX, ExitY);
  X.ClickLeft();
  run->WaitForExit(std::chrono::seconds(20));

  const auto labels = ThreadLabels(pid, programAfter);
  for (const auto& [tid, use] : UseSince(programBefore, programAfter)) {
    round.ProgramThreads[labels.at(tid)] += use;
    round.Program += use;
  }
  for (pid_t p : reference) {
    const auto& after = referenceAfter[p];
    const auto main = after.find(p);
    const std::string name = main != after.end() ? main->second.Name : std::to_string(p);
    for (const auto& [tid, use] : UseSince(referenceBefore[p], after)) {
      round.ReferenceParts[name] += use;
      round.Reference += use;
    }
  }
  round.Ok = referenceRan && programAfter.size() >= 2 && round.Program.Cpu > 0;
  return round;
}

// "name 1.23 % (45/s), ..." for the parts with the most CPU, over Wall seconds.
void PrintParts(const std::map<std::string, TUse>& Parts, double Wall) {
  std::vector<std::pair<double, std::string>> busiest;
  for (const auto& [label, use] : Parts) busiest.emplace_back(use.Cpu, label);
  std::sort(busiest.rbegin(), busiest.rend());
  for (size_t i = 0; i < busiest.size(); ++i) {
    if (i > 0 && 100 * busiest[i].first / Wall < 0.005) break;
    std::printf("%s %s %.2f %% (%.0f/s)", i == 0 ? "" : ",", busiest[i].second.c_str(),
                100 * busiest[i].first / Wall, Parts.at(busiest[i].second).Switches / Wall);
  }
  std::printf("\n");
}

void PrintRecordingRounds(const std::vector<TRecordingRound>& Rounds, int Seconds) {
  std::printf(
      "CPU while recording in real time at 128 kbit/s, the program and the command line "
      "at the same time, %zu rounds of %d s:\n",
      Rounds.size(), Seconds);
  std::vector<double> program, reference, ratios;
  std::map<std::string, TUse> threads, parts;
  double wall = 0;
  for (size_t i = 0; i < Rounds.size(); ++i) {
    const TRecordingRound& r = Rounds[i];
    if (!r.Ok) {
      std::printf("  round %zu: did not record all through; left out\n", i + 1);
      continue;
    }
    const double ratio = r.Program.Cpu / r.Reference.Cpu;
    std::printf(
        "  round %zu: recorder %.3f s (%.2f %%), arecord | lame %.3f s (%.2f %%), ratio %.2f\n",
        i + 1, r.Program.Cpu, 100 * r.Program.Cpu / r.Seconds, r.Reference.Cpu,
        100 * r.Reference.Cpu / r.Seconds, ratio);
    program.push_back(100 * r.Program.Cpu / r.Seconds);
    reference.push_back(100 * r.Reference.Cpu / r.Seconds);
    ratios.push_back(ratio);
    for (const auto& [label, use] : r.ProgramThreads) threads[label] += use;
    for (const auto& [label, use] : r.ReferenceParts) parts[label] += use;
    wall += r.Seconds;
  }
  if (ratios.empty()) {
    std::printf("  no round recorded\n");
    return;
  }
  std::printf("  recorder (whole program): median %.2f %% of one core\n", Median(program));
  std::printf("  arecord | lame          : median %.2f %% of one core\n", Median(reference));
  std::printf("  ratio recorder / command line: median %.2f (goal at most %.1f)\n", Median(ratios),
              RecordingRatioGoal);
  std::printf("  recorder by thread (%% of one core, thread switches a second, all rounds):");
  PrintParts(threads, wall);
  std::printf("  command line by process (likewise):");
  PrintParts(parts, wall);
}

// A positive whole number from the environment variable Name, else Default.
int EnvironmentCount(const char* Name, int Default) {
  const char* text = std::getenv(Name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : Default;
}

}  // namespace

// With "--recording" only the recording rounds run, with "--idle" only the idle window.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const bool recordingOnly = only == "--recording", idleOnly = only == "--idle";
  const int rounds = EnvironmentCount("BENCH_RECORD_ROUNDS", RecordRounds);
  const int recordSeconds = EnvironmentCount("BENCH_RECORD_SECONDS", RecordSeconds);
  TXDisplay X;
  if (std::getenv("DISPLAY") == nullptr || !X.Ok()) {
    std::printf("bench_recorder: no display; run under scripts/with-test-services\n");
    return 1;
  }
  const std::string folder = MakeTempDir("recorder-bench");
  TPulseServer server;
  // A tone for the whole benchmark into the captured sink.
  const int seconds =
      StartRuns * 10 + IdleSettleSeconds + IdleSeconds + rounds * (recordSeconds + 10) + 30;
  WriteBytes(folder + "/tone.raw", SinePcm(44100, 44100 * seconds, {300.0, 440.0}, {0.37, 0.37}));
  const pid_t player = server.Play(folder + "/tone.raw");

  if (idleOnly) {
    PrintIdleFigures(IdleWindow(X, folder));
  } else if (!recordingOnly) {
    std::vector<double> starts;
    for (int i = 0; i < StartRuns; ++i) {
      std::unique_ptr<TRecorderProcess> run;
      unsigned long window = 0;
      starts.push_back(StartUp(X, folder, run, window));
      X.MovePointer(window, ExitX, ExitY);
      X.ClickLeft();
      run->WaitForExit(std::chrono::seconds(20));
    }
    std::printf("start-up to the window shown: median %.0f ms of %d runs (min %.0f, max %.0f)\n",
                Median(starts) * 1000, StartRuns,
                *std::min_element(starts.begin(), starts.end()) * 1000,
                *std::max_element(starts.begin(), starts.end()) * 1000);
    PrintIdleFigures(IdleWindow(X, folder));
  }

  std::vector<TRecordingRound> recording;
  for (int i = 0; i < (idleOnly ? 0 : rounds); ++i) {
    // A folder of its own for each round: a recording left unsaved in the program's folder would
    // have the next start ask about it first.
    const std::string round = folder + "/round" + std::to_string(i + 1);
    std::filesystem::create_directory(round);
    recording.push_back(RecordingRound(X, round, recordSeconds));
  }
  if (!idleOnly) PrintRecordingRounds(recording, recordSeconds);

  kill(player, SIGTERM);
  waitpid(player, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
