// A lock that one process at a time holds on a file, for as long as the holder lives: the file
// system ends it with the process however the process ends, so a crash leaves no stale lock.
// Linux: flock on the file; Windows: LockFileEx on its first byte. Either conflicts with every
// other open of the file, in this process too.
#pragma once

#include <string>

class TFileLock {
 public:
  // Opens File, creating it when missing (never through a link), and takes its lock without
  // waiting. Held() tells whether it got it; when another holds the lock, it does not.
  // Raises Exception when File cannot be opened or locked for another reason.
  explicit TFileLock(const std::string& File);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  bool Held() const { return FHeld; }

 private:
  void* FHandle;  // the file's descriptor (Linux) or HANDLE (Windows)
  bool FHeld = false;
};
