// The whole program, as a user meets it, against the command line in the same run:
// - start-up: from starting the program to its window shown and painted (median of a few runs);
// - CPU while recording in real time: the program recording a tone from a private PulseAudio
//   (ALSA default -> pulse) into its MP3 file at 128 kbit/s, against `arecord -f cd | lame -b 128`
//   recording the same source for the same time. The ratio is the program's CPU over the
//   command line's;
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
constexpr int RecordSeconds = 10;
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

// CPU seconds that the program uses over RecordSeconds of recording.
double ProgramRecordingCpu(TXDisplay& X, const std::string& Folder) {
  std::unique_ptr<TRecorderProcess> run;
  unsigned long window = 0;
  if (StartUp(X, Folder, run, window) < 0) return -1;
  X.MovePointer(window, RecordX, RecordY);
  X.ClickLeft();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start of the run
  const double before = ProcessCpuSeconds(run->Pid());
  std::this_thread::sleep_for(std::chrono::seconds(RecordSeconds));
  const double used = ProcessCpuSeconds(run->Pid()) - before;
  X.MovePointer(window, ExitX, ExitY);
  X.ClickLeft();
  run->WaitForExit(std::chrono::seconds(20));
  return used;
}

// CPU seconds that `arecord | lame` uses over RecordSeconds of recording the same source.
double CommandLineRecordingCpu(const std::string& Folder) {
  const std::string out = Folder + "/reference.mp3";
  const pid_t shell = Spawn(
      {"sh", "-c",
       "arecord -q -f cd -t raw | lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian "
       "-b 128 - '" +
           out + "' & wait"});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The shell's children: arecord and lame.
  auto children = [&] {
    std::vector<pid_t> pids;
    std::ifstream in("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                     "/children");
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
  };
  const std::vector<pid_t> pids = children();
  double before = 0;
  for (pid_t p : pids) before += ProcessCpuSeconds(p);
  std::this_thread::sleep_for(std::chrono::seconds(RecordSeconds));
  double after = 0;
  for (pid_t p : pids) after += ProcessCpuSeconds(p);
  for (pid_t p : pids) kill(p, SIGTERM);
  waitpid(shell, nullptr, 0);
  return pids.size() == 2 ? after - before : -1;
}

// One thread of a process as /proc shows it: its name, its switches so far (voluntary and not)
// and its CPU seconds so far.
struct TThreadSample {
  std::string Name;
  long long Switches = 0;
  double Cpu = 0;
};

// The CPU seconds (utime + stime) in a /proc stat file; -1 when it cannot be read.
double StatCpuSeconds(const std::string& Path) {
  std::ifstream in(Path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double cpu = 0;
  // From the state on, utime and stime are the 12th and 13th fields.
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) cpu += std::stod(field);
  return cpu / static_cast<double>(sysconf(_SC_CLK_TCK));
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
    sample.Cpu = StatCpuSeconds(task + "/stat");
    if (sample.Cpu >= 0) threads[std::stoi(entry.path().filename().string())] = sample;
  }
  return threads;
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

  figures.CpuPercent = 100 * (cpuAfter - cpuBefore) / seconds;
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

}  // namespace

int main() {
  TXDisplay X;
  if (std::getenv("DISPLAY") == nullptr || !X.Ok()) {
    std::printf("bench_recorder: no display; run under scripts/with-test-services\n");
    return 1;
  }
  const std::string folder = MakeTempDir("recorder-bench");
  TPulseServer server;
  // A tone for the whole benchmark into the captured sink.
  const int seconds = StartRuns * 10 + 2 * RecordSeconds + 30;
  WriteBytes(folder + "/tone.raw", SinePcm(44100, 44100 * seconds, {300.0, 440.0}, {0.37, 0.37}));
  const pid_t player = server.Play(folder + "/tone.raw");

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

  const double program = ProgramRecordingCpu(X, folder);
  const double reference = CommandLineRecordingCpu(folder);
  std::printf("CPU while recording %d s in real time at 128 kbit/s:\n", RecordSeconds);
  std::printf("  recorder (whole program): %.2f s (%.1f %% of one core)\n", program,
              100 * program / RecordSeconds);
  std::printf("  arecord | lame          : %.2f s (%.1f %% of one core)\n", reference,
              100 * reference / RecordSeconds);
  std::printf("  ratio recorder / command line: %.2f\n", reference > 0 ? program / reference : -1);

  kill(player, SIGTERM);
  waitpid(player, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
