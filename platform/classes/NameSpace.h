// The global name-space lock: held for writing while a form is built from its stored definition,
// so that the class registry, the loading batch and the names being fixed up are not changed
// under the reader. Re-entrant for the thread that holds it (the form's constructor takes it, and
// the loader it calls takes it again).
#pragma once

#include <mutex>

class TNameSpaceLock {
 public:
  void BeginWrite() { FMutex.lock(); }
  bool TryBeginWrite() { return FMutex.try_lock(); }
  void EndWrite() { FMutex.unlock(); }

 private:
  std::recursive_mutex FMutex;
};

TNameSpaceLock& GlobalNameSpace();

// Holds the global name-space lock for writing for its own lifetime.
class TNameSpaceWriteHold {
 public:
  TNameSpaceWriteHold() { GlobalNameSpace().BeginWrite(); }
  ~TNameSpaceWriteHold() { GlobalNameSpace().EndWrite(); }
  TNameSpaceWriteHold(const TNameSpaceWriteHold&) = delete;
  TNameSpaceWriteHold& operator=(const TNameSpaceWriteHold&) = delete;
};
