// The one owner of a Windows file HANDLE, for the rtl's Windows sources.
#pragma once

#include "platform/rtl/WinApi.h"

class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(HANDLE Handle) : FHandle(Handle) {}
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  TFileHandle(TFileHandle&& Other) noexcept : FHandle(Other.Release()) {}
  ~TFileHandle() { Close(); }

  // CreateFileW's failure value is INVALID_HANDLE_VALUE, not nullptr.
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
  HANDLE Get() const { return FHandle; }
  // Closes the handle now; false (with GetLastError set) when closing failed.
  bool Close() {
    if (!Valid()) return true;
    const bool closed = CloseHandle(FHandle) != 0;
    FHandle = INVALID_HANDLE_VALUE;
    return closed;
  }
  // Gives the handle up to the caller, who closes it.
  HANDLE Release() {
    HANDLE h = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
};
