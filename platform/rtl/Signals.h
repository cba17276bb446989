// What the system tells a running program from outside: a request to stop from its terminal, and
// a write past the file size limit.
#pragma once

#include <memory>

// Requests to stop a program run from a terminal: Ctrl+C (SIGINT) and SIGTERM on Linux; the
// console's Ctrl+C, Ctrl+Break and close on Windows. While one of these lives, the first request
// sets Requested() and wakes the main thread with an empty synchronised call (Synchronize.h), which
// a wait of the main thread cannot miss. A second request ends the program at once, for a run that
// cannot be finished. The handling that was there before comes back when this goes. One at a
// time, on the main thread.
class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  bool Requested() const;

 private:
  struct TWatch;
  std::unique_ptr<TWatch> FWatch;
};

// From this call on, a write past the file size limit (Linux: RLIMIT_FSIZE) fails with EFBIG,
// which the file stream reports like a full disk, where it would end the process on the spot
// (SIGXFSZ) and lose the end of a recording. The signal is caught by a handler that does nothing
// rather than ignored, so that a program started from here begins with the default action again.
// Windows has no such limit: nothing to do.
void CatchFileSizeLimit();

// Whether the program can talk to the user through its standard streams (a terminal): on Linux
// always. The Windows program is a window program, which has no console of its own: it takes the
// console of the process that started it (a command prompt) where there is one, and points the
// standard streams that were not redirected at it; the C++ streams then write their UTF-8 to the
// console as Unicode, whatever its code page. True then, and when the program was started with its
// output or errors going to a file or a pipe; false when started from Explorer, with none of
// these. The first call decides; later ones give the same answer. On the main thread.
bool HasTerminal();
