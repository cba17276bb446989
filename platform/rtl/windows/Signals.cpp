#include "platform/rtl/Signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>

#include <io.h>

#include "platform/rtl/Synchronize.h"
#include "platform/rtl/WideText.h"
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

// Runs on a thread the system starts for the event. The first request of a watch is taken; a
// later Ctrl+C or Ctrl+Break goes on to the system's handler, which ends the process. The
// console's close ends the process whatever the handler says, so it always waits for the run the
// first request stopped: a command prompt that ends on a Ctrl+C closes the console of the program
// it started right after.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT) return FALSE;
  if (!Watching.load()) return FALSE;
  const bool first = !StopRequested.exchange(true);
  if (first) Synchronize([] {});
  if (Event == CTRL_CLOSE_EVENT) {
    std::unique_lock lock(WatchLock);
    WatchEnded.wait_for(lock, CloseWait, [] { return !Watching.load(); });
    return TRUE;
  }
  return first;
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

namespace {

// Whether Handle is a stream the process was given: a console, a file or a pipe. A program started
// from Explorer has none; one started with its output redirected keeps that file or pipe.
bool IsStream(HANDLE Handle) {
  return Handle != nullptr && Handle != INVALID_HANDLE_VALUE &&
         GetFileType(Handle) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(HANDLE Handle) {
  DWORD mode = 0;
  return IsStream(Handle) && GetConsoleMode(Handle, &mode);
}

// Points Stream, the C stream of the standard handle Which, at the console device Device
// ("CONIN$" or "CONOUT$"), and the standard handle at what the stream now writes or reads, for
// the code that asks the system for it.
void OpenOnConsole(FILE* Stream, DWORD Which, const char* Device, const char* Mode) {
  if (std::freopen(Device, Mode, Stream) == nullptr) return;
  const intptr_t handle = _get_osfhandle(_fileno(Stream));
  if (handle != -1) SetStdHandle(Which, reinterpret_cast<HANDLE>(handle));
}

// The number of bytes at the end of Text that begin a UTF-8 character whose last bytes are still
// to come (0 to 3).
size_t UnfinishedCharacter(const std::string& Text) {
  size_t continuation = 0;
  while (continuation < 3 && continuation < Text.size() &&
         (static_cast<unsigned char>(Text[Text.size() - 1 - continuation]) & 0xC0) == 0x80)
    ++continuation;
  if (continuation == Text.size()) return 0;
  const auto lead = static_cast<unsigned char>(Text[Text.size() - 1 - continuation]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > continuation + 1 ? continuation + 1 : 0;
}

// A C++ stream's buffer that writes the program's UTF-8 text to a console as UTF-16
// (WriteConsoleW): the console shows it whatever its code page, which stays the user's. Bytes
// arrive one at a time as well as in runs; a character is written once its last byte is there.
class TConsoleBuffer final : public std::streambuf {
 public:
  explicit TConsoleBuffer(HANDLE Console) : FConsole(Console) {}

 protected:
  int_type overflow(int_type C) override {
    if (traits_type::eq_int_type(C, traits_type::eof())) return traits_type::not_eof(C);
    const char c = traits_type::to_char_type(C);
    return xsputn(&c, 1) == 1 ? C : traits_type::eof();
  }
  std::streamsize xsputn(const char* S, std::streamsize N) override {
    FPending.append(S, static_cast<size_t>(N));
    return Write() ? N : 0;
  }

 private:
  bool Write() {
    const size_t complete = FPending.size() - UnfinishedCharacter(FPending);
    if (complete == 0) return true;
    const std::wstring text = WideText(FPending.substr(0, complete));
    FPending.erase(0, complete);
    for (size_t done = 0; done < text.size();) {
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
      if (!WriteConsoleW(FConsole, text.data() + done, count, &written, nullptr) || written == 0)
        return false;
      done += written;
    }
    return true;
  }

  HANDLE FConsole;
  std::string FPending;  // the first bytes of a character still to come
};

// The C++ standard stream Stream writing to the console Console through a TConsoleBuffer, for as
// long as this lives; its own buffer comes back after.
class TConsoleStream {
 public:
  TConsoleStream(std::ostream& Stream, HANDLE Console)
      : FStream(Stream), FBuffer(Console), FOld(Stream.rdbuf(&FBuffer)) {}
  ~TConsoleStream() {
    FStream.flush();
    FStream.rdbuf(FOld);
  }
  TConsoleStream(const TConsoleStream&) = delete;
  TConsoleStream& operator=(const TConsoleStream&) = delete;

 private:
  std::ostream& FStream;
  TConsoleBuffer FBuffer;
  std::streambuf* FOld;
};

// Points the standard output and error that are consoles at TConsoleBuffers.
void WriteToConsolesAsUnicode() {
  static std::optional<TConsoleStream> out, err;
  if (const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE); IsConsole(h)) out.emplace(std::cout, h);
  if (const HANDLE h = GetStdHandle(STD_ERROR_HANDLE); IsConsole(h)) err.emplace(std::cerr, h);
}

// Gives the program the console of the process that started it, where there is one. True when
// the program can talk through its standard streams: that console, or the files or pipes it was
// started with.
bool AttachToParentConsole() {
  // The handles the process was started with, before attaching gives the console's own.
  const bool in = IsStream(GetStdHandle(STD_INPUT_HANDLE));
  const bool out = IsStream(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool err = IsStream(GetStdHandle(STD_ERROR_HANDLE));
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    // A stream redirected to a file or a pipe stays there; the others go to the console.
    if (!in) OpenOnConsole(stdin, STD_INPUT_HANDLE, "CONIN$", "r");
    if (!out) OpenOnConsole(stdout, STD_OUTPUT_HANDLE, "CONOUT$", "w");
    if (!err) OpenOnConsole(stderr, STD_ERROR_HANDLE, "CONOUT$", "w");
    // The C++ streams write through the C ones; a failed write before this set their state.
    std::cin.clear();
    std::cout.clear();
    std::cerr.clear();
  } else if (!out && !err) {
    return false;
  }
  WriteToConsolesAsUnicode();
  return true;
}

}  // namespace

bool HasTerminal() {
  static const bool has = AttachToParentConsole();
  return has;
}
