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

// A lock that is one atomic flag, for short holds shared by a worker and the main thread. A
// taker waits until it is clear and sets it in one atomic step, blocking on the flag rather than
// sleeping, since a hold is short; a side that must never wait only tries it. Not recursive.
class TFlagLock {
 public:
  TFlagLock() = default;
  TFlagLock(const TFlagLock&) = delete;
  TFlagLock& operator=(const TFlagLock&) = delete;

  // Takes the lock if it is clear; false, with nothing changed, if it is taken.
  bool TryAcquire() { return !FTaken.exchange(true, std::memory_order_acquire); }
  void Acquire() {
    while (!TryAcquire()) WaitWhileFlagIs(FTaken, true);
  }
  void Release() {
    FTaken.store(false, std::memory_order_release);
    WakeFlagWaiters(FTaken);
  }
  bool Taken() const { return FTaken.load(); }

 private:
  std::atomic<bool> FTaken{false};
};

// Holds a flag lock for a scope: taken by the constructor (with std::try_to_lock only if it is
// clear; OwnsLock tells), released by the destructor if it was taken, also when an error
// leaves the scope.
class TFlagLockGuard {
 public:
  explicit TFlagLockGuard(TFlagLock& Lock) : FLock(&Lock) { Lock.Acquire(); }
  TFlagLockGuard(TFlagLock& Lock, std::try_to_lock_t)
      : FLock(Lock.TryAcquire() ? &Lock : nullptr) {}
  ~TFlagLockGuard() {
    if (FLock != nullptr) FLock->Release();
  }
  TFlagLockGuard(const TFlagLockGuard&) = delete;
  TFlagLockGuard& operator=(const TFlagLockGuard&) = delete;
  bool OwnsLock() const { return FLock != nullptr; }

 private:
  TFlagLock* FLock;
};
