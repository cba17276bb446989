// The whole program, as a user meets it, against the command line in the same run:
// - start-up: from starting the program to its window shown and painted (median of a few runs);
// - CPU while recording in real time: the program recording a tone from a private PulseAudio
//   (ALSA default -> pulse) into its MP3 file at 128 kbit/s, against `arecord -f cd | lame -b 128`
//   recording the same source for the same time. The ratio is the program's CPU over the
//   command line's.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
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
