#include "platform/rtl/Signals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/rtl/Synchronize.h"
#include "platform/rtl/WinApi.h"

namespace {

std::atomic<bool> StopRequested{false};
// Set while a watch lives: the handler passes every request on to the system's own otherwise.
std::atomic<bool> Watching{false};

// The console's close ends the process once its handler returns, and gives it five seconds: the
// handler waits that long at most for the watch to end, so that the run it stopped is finished.
constexpr std::chrono::milliseconds CloseWait{4500};
std::mutex WatchLock;
std::condition_variable WatchEnded;  // waited on with WatchLock, for !Watching

// Runs on a thread the system starts for the event. The first request of a watch is taken; any
// later one goes on to the system's handler, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT) return FALSE;
  if (!Watching.load() || StopRequested.exchange(true)) return FALSE;
  Synchronize([] {});
  if (Event == CTRL_CLOSE_EVENT) {
    std::unique_lock lock(WatchLock);
    WatchEnded.wait_for(lock, CloseWait, [] { return !Watching.load(); });
  }
  return TRUE;
}

}  // namespace

struct TStopSignals::TWatch {};

TStopSignals::TStopSignals() : FWatch(std::make_unique<TWatch>()) {
  StopRequested.store(false);
  Watching.store(true);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TStopSignals::~TStopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  {
    std::lock_guard lock(WatchLock);
    Watching.store(false);
  }
  WatchEnded.notify_all();
}

bool TStopSignals::Requested() const {
  return StopRequested.load();
}

void CatchFileSizeLimit() {}

bool HasTerminal() {
  return false;
}
