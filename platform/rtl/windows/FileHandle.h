// The one owner of a Windows file HANDLE, for the rtl's Windows sources.
#pragma once

#include <atomic>
#include <string>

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

// The folder part of a file name, with its separator; empty for a bare name.
inline std::wstring FolderOf(const std::wstring& Name) {
  const size_t slash = Name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : Name.substr(0, slash + 1);
}

// A new file of a name nobody else uses in Folder (which ends with its separator or is empty):
// "~<Stem>.<process>-<count>.tmp", made with CREATE_NEW so that no existing file is ever opened,
// for writing and shared with nobody, with the given attributes and flags. Name is the name it
// got; the handle is not valid (GetLastError says why) when no file could be made.
inline TFileHandle CreateUniqueFile(const std::wstring& Folder, const std::wstring& Stem,
                                    DWORD FlagsAndAttributes, std::wstring& Name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name = Folder + L"~" + Stem + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++) + L".tmp";
    TFileHandle file(CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FlagsAndAttributes, nullptr));
    if (file.Valid() || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return TFileHandle();
}
