// Threads with the platform's life cycle: created suspended, started or woken by Resume, able to
// suspend themselves, optionally releasing their own object when the body returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TThread {
 public:
  // A thread created suspended does not run its body until the first Resume; one that is never
  // resumed never starts (the object can still be used and released like any other).
  explicit TThread(bool CreateSuspended);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Releasing a thread that is running asks it to terminate, wakes it if it is suspended and
  // waits for its body to return. Never called by the thread on itself except through
  // FreeOnTerminate.
  virtual ~TThread();

  // Starts the thread, or wakes it from a self-suspension. Does nothing to a running thread.
  void Resume();
  bool Suspended() const;

  // When true (set before the first Resume), the object deletes itself once Execute returns;
  // nobody else may then release it or touch it after the body's last act. Its system thread
  // still ends after that act and nothing can wait for it, so it must not be left running when
  // the program exits (a thread cut off in its exit can hold up or kill the process's exit).
  // An owner that has to know the thread has ended keeps the object and releases it, which joins.
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }

  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }

  // Waits until the body has returned. Not for FreeOnTerminate threads.
  void WaitFor();

  // Runs Call on the main thread and waits for it (see Synchronize.h).
  static void Synchronize(const std::function<void()>& Call);

  // Runs the body on the calling thread instead of a thread of its own.
  void ExecuteHere() { Execute(); }

 protected:
  virtual void Execute() = 0;

  // Called by the thread on itself: sleeps until Resume. Returns at once without sleeping when
  // StayAwake (checked under the thread's lock, after the thread is marked suspended) is true,
  // so a wake-up condition set just before Resume is checked is never lost.
  void SuspendSelf(const std::function<bool()>& StayAwake = {});

 private:
  void ThreadMain();

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FFinishedCond;
  bool FStarted = false;
  bool FSuspended;  // guarded by FLock
  bool FFinished = false;
  std::atomic<bool> FTerminated{false};
  bool FFreeOnTerminate = false;
  std::thread FThread;
};
