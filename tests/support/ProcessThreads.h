// Threads of processes, as the operating system counts them: how many the test process has (a
// thread that has told its owner it is done but has not yet ended is still counted), and, on Linux,
// the CPU time and the wake-ups of a process's threads from /proc (for benchmarks and for tests
// of programs they start). Nothing here waits.
#pragma once

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
// After WinApi.h: <tlhelp32.h> needs the types of <windows.h>.
#include <tlhelp32.h>

#include <memory>
#else
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#endif

#include <thread>

// -1 when the system does not tell.
inline int CountProcessThreads() {
#ifdef _WIN32
  const HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (taken == INVALID_HANDLE_VALUE) return -1;
  const std::unique_ptr<void, decltype(&CloseHandle)> snapshot(taken, &CloseHandle);
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
    entry.dwSize = sizeof(entry);
  }
  return count;
#else
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) return -1;
  return static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
#endif
}

// The count to compare with later: taken after one thread has been started and joined, so that
// the threads a runtime starts along with a program's first thread (the sanitizers' background
// thread) are in it.
inline int BaselineProcessThreads() {
  std::thread([] {}).join();
  return CountProcessThreads();
}

#ifndef _WIN32
// The CPU seconds (user and system) in a /proc stat file of a process or a thread; -1 when it
// cannot be read (the process or thread is gone).
inline double StatFileCpuSeconds(const std::string& Path) {
  std::ifstream in(Path);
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

// The CPU time a process has used so far (all its threads), in seconds; -1 when it is gone.
inline double ProcessCpuSeconds(pid_t Pid) {
  return StatFileCpuSeconds("/proc/" + std::to_string(Pid) + "/stat");
}

// The context switches so far of the thread whose /proc folder is Task: the times it went to
// sleep (voluntary), and with Preempted also the times it was preempted; 0 when it is gone.
inline uint64_t TaskSwitches(const std::filesystem::path& Task, bool Preempted) {
  uint64_t total = 0;
  std::ifstream status(Task / "status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("voluntary_ctxt_switches:") ||
        (Preempted && line.starts_with("nonvoluntary_ctxt_switches:")))
      total += std::stoull(line.substr(line.find(':') + 1));
  return total;
}

// The context switches so far of the threads of process Pid named Name (TaskSwitches).
inline uint64_t NamedThreadSwitches(pid_t Pid, const std::string& Name, bool Preempted) {
  uint64_t total = 0;
  const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == Name) total += TaskSwitches(task.path(), Preempted);
  }
  return total;
}

// How often the threads of process Pid named Name have gone to sleep and been woken so far:
// their voluntary and involuntary context switches.
inline uint64_t ThreadWakeups(pid_t Pid, const std::string& Name) {
  return NamedThreadSwitches(Pid, Name, true);
}

// How often the threads of process Pid named Name have gone to sleep so far (voluntary switches
// only: those a busy machine adds by preempting them are left out).
inline uint64_t ThreadSleeps(pid_t Pid, const std::string& Name) {
  return NamedThreadSwitches(Pid, Name, false);
}

// Likewise for the main thread of process Pid, whatever its name.
inline uint64_t MainThreadSleeps(pid_t Pid) {
  return TaskSwitches("/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid), false);
}
#endif
