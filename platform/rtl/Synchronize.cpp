#include "platform/rtl/Synchronize.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

struct PendingCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

struct SyncQueue {
  std::mutex mutex;
  std::condition_variable queued;    // main thread waits: a call was queued or a wake-up
  std::condition_variable finished;  // callers wait: their call has run
  std::deque<PendingCall*> calls;
  unsigned wakeups = 0;
  std::function<void()> hook;
  std::thread::id main_thread = std::this_thread::get_id();
};

// Never destroyed: a worker that has just told the main thread it is done still wakes it, and
// that may happen while the process is already running its exit handlers.
SyncQueue& Queue() {
  static SyncQueue* q = new SyncQueue;
  return *q;
}

// Runs the queued calls; the queue's mutex is held on entry and on return.
bool RunQueued(std::unique_lock<std::mutex>& lock) {
  SyncQueue& q = Queue();
  bool ran = false;
  while (!q.calls.empty()) {
    PendingCall* p = q.calls.front();
    q.calls.pop_front();
    lock.unlock();
    try {
      (*p->call)();
    } catch (...) {
      p->error = std::current_exception();
    }
    lock.lock();
    p->done = true;
    ran = true;
    q.finished.notify_all();
  }
  return ran;
}

// The queue is made during static initialisation, on the thread that runs main(): that thread
// is the main thread unless SetMainThread says otherwise.
const bool queue_made_at_start = (Queue(), true);

}  // namespace

void SetMainThread() {
  std::lock_guard lock(Queue().mutex);
  Queue().main_thread = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard lock(Queue().mutex);
  return Queue().main_thread == std::this_thread::get_id();
}

void Synchronize(const std::function<void()>& Call) {
  if (IsMainThread()) {
    Call();
    return;
  }
  SyncQueue& q = Queue();
  PendingCall pending{&Call, nullptr, false};
  std::function<void()> hook;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(&pending);
    hook = q.hook;
    q.queued.notify_all();
  }
  if (hook) hook();
  {
    std::unique_lock lock(q.mutex);
    q.finished.wait(lock, [&] { return pending.done; });
  }
  if (pending.error) std::rethrow_exception(pending.error);
}

bool CheckSynchronize(int TimeoutMs) {
  SyncQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  if (q.calls.empty() && TimeoutMs > 0) {
    q.queued.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return !q.calls.empty(); });
  }
  return RunQueued(lock);
}

void ServeSynchronizeUntil(const std::function<bool()>& Done) {
  SyncQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  for (;;) {
    RunQueued(lock);
    const unsigned seen = q.wakeups;
    lock.unlock();
    const bool done = Done();
    lock.lock();
    if (done) return;
    q.queued.wait(lock, [&] { return !q.calls.empty() || q.wakeups != seen; });
  }
}

void WakeMainThread() {
  SyncQueue& q = Queue();
  std::function<void()> hook;
  {
    std::lock_guard lock(q.mutex);
    ++q.wakeups;
    hook = q.hook;
    q.queued.notify_all();
  }
  if (hook) hook();
}

void SignalMainThread(std::atomic<bool>& Flag) {
  SyncQueue& q = Queue();
  std::function<void()> hook;
  {
    std::lock_guard lock(q.mutex);
    Flag = true;
    ++q.wakeups;
    hook = q.hook;
    q.queued.notify_all();
  }
  if (hook) hook();
}

void WaitForSignal(const std::atomic<bool>& Flag) {
  SyncQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  q.queued.wait(lock, [&] { return Flag.load(); });
}

void SetWakeMainThreadHook(std::function<void()> Hook) {
  std::lock_guard lock(Queue().mutex);
  Queue().hook = std::move(Hook);
}

namespace {

// Set and called on the main thread only.
TMainLoopWait& MainLoopWaitHook() {
  static TMainLoopWait hook;
  return hook;
}

}  // namespace

void SetMainLoopWaitHook(TMainLoopWait Hook) {
  MainLoopWaitHook() = std::move(Hook);
}

bool WaitServingMainLoop(const std::function<bool()>& Done, int TimeoutMs) {
  if (!IsMainThread() || !MainLoopWaitHook()) return false;
  // A copy: the hook may be replaced while it runs.
  const TMainLoopWait hook = MainLoopWaitHook();
  hook(Done, TimeoutMs);
  return true;
}
