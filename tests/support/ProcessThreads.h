// How many threads the test process has, as the operating system counts them: a thread that
// has told its owner it is done but has not yet ended is still counted.
#pragma once

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
// After WinApi.h: <tlhelp32.h> needs the types of <windows.h>.
#include <tlhelp32.h>

#include <memory>
#else
#include <filesystem>
#include <iterator>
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
