#include "platform/rtl/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/rtl/Synchronize.h"

namespace {

// Set by the signal handlers, read by the main thread.
std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A pipe that the signal handlers write to, made with the first watch: it lasts as long as the
// process, so a handler that runs while the handlers are being put back never writes into a
// descriptor reused meanwhile. A byte StopByte says a signal came, EndByte that the watcher is to
// end.
constexpr char StopByte = 's', EndByte = 'e';
std::atomic<int> SignalPipeIn{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// The pipe's ends, {-1, -1} when the system gives none.
const std::array<int, 2>& SignalPipe() {
  static const std::array<int, 2> fds = [] {
    std::array<int, 2> made{-1, -1};
    if (pipe2(made.data(), O_CLOEXEC) != 0) return made;
    fcntl(made[1], F_SETFL, O_NONBLOCK);  // a handler never blocks on a full pipe
    SignalPipeIn.store(made[1]);
    return made;
  }();
  return fds;
}

extern "C" void RequestStop(int) {
  StopRequested.store(true);
  const int saved = errno;
  if (const int fd = SignalPipeIn.load(); fd >= 0) {
    [[maybe_unused]] const ssize_t n = write(fd, &StopByte, 1);
  }
  errno = saved;
}

extern "C" void IgnoreSignal(int) {}

}  // namespace

// The handlers are one-shot (SA_RESETHAND): a second signal meets the default action. A thread
// waits on the signal pipe and hands the main thread an empty call when a signal comes.
struct TStopSignals::TWatch {
  struct sigaction OldInt {};
  struct sigaction OldTerm {};
  std::atomic<bool> WatcherEnded{false};
  std::thread Watcher;

  void Watch() {
    for (char byte = 0; byte != EndByte;) {
      const ssize_t n = read(SignalPipe()[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (byte == StopByte) Synchronize([] {});
    }
    SignalMainThread(WatcherEnded);
  }
};

TStopSignals::TStopSignals() : FWatch(std::make_unique<TWatch>()) {
  StopRequested.store(false);
  if (SignalPipe()[0] >= 0) FWatch->Watcher = std::thread([w = FWatch.get()] { w->Watch(); });
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, &FWatch->OldInt);
  sigaction(SIGTERM, &action, &FWatch->OldTerm);
}

TStopSignals::~TStopSignals() {
  sigaction(SIGINT, &FWatch->OldInt, nullptr);
  sigaction(SIGTERM, &FWatch->OldTerm, nullptr);
  if (!FWatch->Watcher.joinable()) return;
  [[maybe_unused]] const ssize_t n = write(SignalPipe()[1], &EndByte, 1);
  // The watcher may be handing over its call just now.
  ServeSynchronizeUntil([this] { return FWatch->WatcherEnded.load(); });
  FWatch->Watcher.join();
}

bool TStopSignals::Requested() const {
  return StopRequested.load();
}

void CatchFileSizeLimit() {
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &action, nullptr);
}

bool HasTerminal() {
  return true;
}
