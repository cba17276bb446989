// Runs the real program for end-to-end tests and benchmarks: a copy of it in a folder of the
// caller's own (the program records next to itself), with the caller's display and sound server.
// Its CPU time and threads: ProcessThreads.h (included). Waits: WaitForExit polls (Wait.h's
// WaitFor) up to the caller's bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ProcessThreads.h"
#include "tests/support/Wait.h"

extern char** environ;

// A child process of the test: started with this process's environment, changed by Env
// ("NAME=VALUE" sets NAME, replacing any value it had) and Unset (names left out), its standard
// output and standard error written to files (one file when the paths are the same). A child still
// running when this goes is killed.
// The exit status of the child Pid once it has ended within Timeout, or Status when it was waited
// for before (Pid <= 0); -1 when it is still running, -2 when it did not exit normally. Once it has
// ended, Pid is -1 and Status keeps its status.
inline int WaitForChildExit(pid_t& Pid, int& Status, std::chrono::milliseconds Timeout) {
  if (Pid <= 0) return Status;
  int status = 0;
  if (!WaitFor([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, Timeout)) return -1;
  Pid = -1;
  Status = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  return Status;
}

class TChildProcess {
 public:
  TChildProcess(std::vector<std::string> Args, const std::vector<std::string>& Env,
                const std::vector<std::string>& Unset, const std::string& OutPath,
                const std::string& ErrPath) {
    std::vector<std::string> names = Unset;
    for (const std::string& e : Env) names.push_back(e.substr(0, e.find('=')));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (std::find(names.begin(), names.end(), name) == names.end()) env.push_back(var);
    }
    env.insert(env.end(), Env.begin(), Env.end());
    const auto pointers = [](std::vector<std::string>& V) {
      std::vector<char*> p;
      for (auto& s : V) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    std::vector<char*> argp = pointers(Args), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (ErrPath == OutPath)
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
      posix_spawn_file_actions_addopen(&actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    const int err = posix_spawnp(&FPid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start " + Args[0]);
  }
  ~TChildProcess() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // -1 once the child has been waited for.
  pid_t Pid() const { return FPid; }

  // The exit status once the process has ended within Timeout; -1 when it is still running,
  // -2 when it did not exit normally.
  int WaitForExit(std::chrono::milliseconds Timeout) {
    return WaitForChildExit(FPid, FStatus, Timeout);
  }

 private:
  pid_t FPid = -1;
  int FStatus = -2;
};

// One run of the program: a copy of it in a folder of the test's own (the program records next
// to itself), started with the test's display and sound server, its output in Log().
class TRecorderProcess {
 public:
  // Prefix goes before the program on the command line (setpriv ...); Env adds to or replaces
  // variables of this process's environment.
  TRecorderProcess(const std::string& ProgramPath, const std::string& Folder,
                   std::vector<std::string> Prefix = {}, std::vector<std::string> Env = {})
      : FFolder(Folder), FChild(Start(ProgramPath, std::move(Prefix), Env)) {}

  pid_t Pid() const { return FChild->Pid(); }
  std::string Program() const { return FFolder + "/recorder"; }
  std::string Log() const { return FFolder + "/recorder.log"; }
  std::string TempFile() const { return FFolder + "/TempMP3.MP3"; }

  // The exit status once the process has ended within Timeout; -1 when it is still running,
  // -2 when it did not exit normally.
  int WaitForExit(std::chrono::milliseconds Timeout) { return FChild->WaitForExit(Timeout); }

 private:
  std::unique_ptr<TChildProcess> Start(const std::string& ProgramPath,
                                       std::vector<std::string> Prefix,
                                       const std::vector<std::string>& Env) {
    std::filesystem::copy_file(ProgramPath, Program(),
                               std::filesystem::copy_options::overwrite_existing);
    Prefix.push_back(Program());
    return std::make_unique<TChildProcess>(std::move(Prefix), Env, std::vector<std::string>{},
                                           Log(), Log());
  }

  std::string FFolder;
  std::unique_ptr<TChildProcess> FChild;
};
