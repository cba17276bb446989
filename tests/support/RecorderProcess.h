// Runs the real program for end-to-end tests and benchmarks: a copy of it in a folder of the
// caller's own (the program records next to itself), with the caller's display and sound server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Polls Done every 20 ms until it holds or Timeout passes; returns Done().
inline bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return Done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One run of the program: a copy of it in a folder of the test's own (the program records next
// to itself), started with the test's display and sound server.
class TRecorderProcess {
 public:
  // Prefix goes before the program on the command line (setpriv ...); Env adds to or replaces
  // variables of this process's environment.
  TRecorderProcess(const std::string& ProgramPath, const std::string& Folder,
                   std::vector<std::string> Prefix = {}, std::vector<std::string> Env = {})
      : FFolder(Folder) {
    std::filesystem::copy_file(ProgramPath, Program(),
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> args = Prefix;
    args.push_back(Program());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (auto& e : Env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Log().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int err = posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start the recorder");
  }
  ~TRecorderProcess() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  TRecorderProcess(const TRecorderProcess&) = delete;
  TRecorderProcess& operator=(const TRecorderProcess&) = delete;

  pid_t Pid() const { return FPid; }
  std::string Program() const { return FFolder + "/recorder"; }
  std::string Log() const { return FFolder + "/recorder.log"; }
  std::string TempFile() const { return FFolder + "/TempMP3.MP3"; }

  // The exit status once the process has ended within Timeout; -1 when it is still running,
  // -2 when it did not exit normally.
  int WaitForExit(std::chrono::milliseconds Timeout) {
    int status = 0;
    const bool ended = WaitFor(
        [&] {
          if (FPid <= 0) return true;
          const pid_t r = waitpid(FPid, &status, WNOHANG);
          if (r == FPid) FPid = -1;
          return r == FPid || FPid == -1;
        },
        Timeout);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }

 private:
  std::string FFolder;
  pid_t FPid = -1;
};

// The CPU time a process has used so far (user and system), in seconds; -1 when it is gone.
inline double ProcessCpuSeconds(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // Fields from the state on: utime and stime are the 12th and 13th.
  if (fields.size() < 13) return -1;
  return (std::stod(fields[11]) + std::stod(fields[12])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}
