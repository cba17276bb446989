// Locks, and waiting on an atomic flag.
#pragma once

#include <atomic>
#include <mutex>

// Blocks the calling thread while Flag holds Old; returns once another thread has changed it and
// called WakeFlagWaiters (or at once when it differs already). On Linux this is the C++
// library's atomic wait (a futex); on Windows the system's WaitOnAddress, since the C++
// library's wait there loses wake-ups when the machine is busy and a waiter could sleep for good.
void WaitWhileFlagIs(const std::atomic<bool>& Flag, bool Old);
// Wakes every thread waiting on Flag in WaitWhileFlagIs. Call after changing it.
void WakeFlagWaiters(std::atomic<bool>& Flag);

// A recursive lock: the thread that holds it may enter it again.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }

  // Lets std::lock_guard / std::unique_lock hold it.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex FMutex;
};
