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
  // A call of QueueOnMainThread: its own copy, which nobody waits for. The entry is freed once
  // it has run.
  std::function<void()> queued;
};

struct SyncQueue {
  std::mutex mutex;
  std::condition_variable queued;    // main thread waits: a call was queued or a wake-up
  std::condition_variable finished;  // callers wait: their call has run
  std::deque<PendingCall*> calls;
  unsigned wakeups = 0;
  std::function<bool()> hook;
  // A wake-up posted through the hook and not yet served: the next ones are not posted.
  std::atomic<bool> wake_posted{false};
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
    if (p->call == nullptr) {
      try {
        p->queued();
      } catch (...) {
        // Nobody waits to hear of it; a queued call reports its errors itself.
      }
      delete p;
      lock.lock();
      ran = true;
      continue;
    }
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

// Posts a wake-up to the main loop through Hook (a copy taken under the queue's lock), unless
// one is pending already. Called without the lock: the hook may take locks of its own.
void PostWake(const std::function<bool()>& Hook) {
  if (!Hook) return;
  std::atomic<bool>& posted = Queue().wake_posted;
  if (posted.exchange(true)) return;
  if (!Hook()) posted.store(false);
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
  PendingCall pending{&Call, nullptr, false, {}};
  std::function<bool()> hook;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(&pending);
    hook = q.hook;
    q.queued.notify_all();
  }
  PostWake(hook);
  {
    std::unique_lock lock(q.mutex);
    q.finished.wait(lock, [&] { return pending.done; });
  }
  if (pending.error) std::rethrow_exception(pending.error);
}

void QueueOnMainThread(std::function<void()> Call) {
  SyncQueue& q = Queue();
  auto* pending = new PendingCall{nullptr, nullptr, false, std::move(Call)};
  std::function<bool()> hook;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(pending);
    hook = q.hook;
    q.queued.notify_all();
  }
  PostWake(hook);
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
  std::function<bool()> hook;
  {
    std::lock_guard lock(q.mutex);
    ++q.wakeups;
    hook = q.hook;
    q.queued.notify_all();
  }
  PostWake(hook);
}

void SignalMainThread(std::atomic<bool>& Flag) {
  SyncQueue& q = Queue();
  std::function<bool()> hook;
  {
    std::lock_guard lock(q.mutex);
    Flag = true;
    ++q.wakeups;
    hook = q.hook;
    q.queued.notify_all();
  }
  PostWake(hook);
}

void WaitForSignal(const std::atomic<bool>& Flag) {
  SyncQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  q.queued.wait(lock, [&] { return Flag.load(); });
}

void SetWakeMainThreadHook(std::function<bool()> Post) {
  SyncQueue& q = Queue();
  std::function<bool()> hook;
  {
    std::lock_guard lock(q.mutex);
    q.hook = std::move(Post);
    q.wake_posted.store(false);
    hook = q.hook;
  }
  PostWake(hook);
}

void ServePostedWake() {
  Queue().wake_posted.store(false);
  CheckSynchronize(0);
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
