/*
 * Runs each TThread's Execute on a std::thread that the first Resume starts; later Resume calls
 * wake a thread sleeping in SuspendSelf. FLock guards the start, suspend and finish flags; FWake
 * serves suspension and the destructor, and FFinishedCond serves WaitFor. A FreeOnTerminate thread
 * is detached at start and deletes itself after Execute, so it never sets FFinished.
 */
#include "platform/rtl/Classes.h"

#include "platform/rtl/Synchronize.h"

TThread::TThread(bool CreateSuspended) : FSuspended(true) {
  if (!CreateSuspended) Resume();
}

TThread::~TThread() {
  std::unique_lock lock(FLock);
  if (!FStarted) return;
  FTerminated = true;
  FSuspended = false;
  FWake.notify_all();
  // Unlocked before joining, because the thread takes FLock to mark itself finished.
  lock.unlock();
  if (FThread.joinable()) FThread.join();
}

void TThread::Resume() {
  std::lock_guard lock(FLock);
  if (!FStarted) {
    FStarted = true;
    FSuspended = false;
    FThread = std::thread(&TThread::ThreadMain, this);
    if (FFreeOnTerminate) FThread.detach();
    return;
  }
  if (FSuspended) {
    FSuspended = false;
    FWake.notify_all();
  }
}

bool TThread::Suspended() const {
  std::lock_guard lock(FLock);
  return FSuspended;
}

void TThread::WaitFor() {
  std::unique_lock lock(FLock);
  if (!FStarted) return;
  FFinishedCond.wait(lock, [&] { return FFinished; });
}

void TThread::Synchronize(const std::function<void()>& Call) {
  ::Synchronize(Call);
}

void TThread::SuspendSelf(const std::function<bool()>& StayAwake) {
  std::unique_lock lock(FLock);
  FSuspended = true;
  // StayAwake runs under FLock after FSuspended is set, so no Resume can slip between the check
  // and the wait.
  if (StayAwake && StayAwake()) {
    FSuspended = false;
    return;
  }
  FWake.wait(lock, [&] { return !FSuspended; });
}

void TThread::ThreadMain() {
  // FFreeOnTerminate is read before the body: the body of a self-releasing thread may make
  // its last act the signal that lets others stop caring about it.
  bool free_on_terminate;
  {
    std::lock_guard lock(FLock);
    free_on_terminate = FFreeOnTerminate;
  }
  Execute();
  if (free_on_terminate) {
    delete this;
    return;
  }
  std::lock_guard lock(FLock);
  FFinished = true;
  FFinishedCond.notify_all();
}
