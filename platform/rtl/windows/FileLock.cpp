#include "platform/rtl/FileLock.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"
#include "platform/rtl/windows/FileHandle.h"

TFileLock::TFileLock(const std::string& File) {
  // Shared for reading and writing: the lock, not the sharing mode, says who holds it, and a
  // handle that others cannot open would tell them nothing more. Not inherited by the programs
  // started from here.
  TFileHandle file(CreateFileW(WideText(File).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  if (!file.Valid())
    throw Exception(Format("Cannot open the lock file \"%s\". %s", File.c_str(),
                           WinErrorMessage(GetLastError()).c_str()));
  OVERLAPPED at{};
  if (LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    FHeld = true;
  } else if (GetLastError() != ERROR_LOCK_VIOLATION) {
    throw Exception(Format("Cannot lock the file \"%s\". %s", File.c_str(),
                           WinErrorMessage(GetLastError()).c_str()));
  }
  FHandle = file.Release();
}

TFileLock::~TFileLock() {
  // Closing the handle ends the lock.
  CloseHandle(static_cast<HANDLE>(FHandle));
}
