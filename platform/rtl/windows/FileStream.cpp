// The file stream on Windows (FileStream.h).
#include "platform/rtl/FileStream.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"
#include "platform/rtl/windows/FileHandle.h"

namespace {

// Both open and create failures raise EFCreateError; What is the verb, the message the system's
// text for err.
[[noreturn]] void RaiseOpenError(const char* What, const std::string& FullName, DWORD err) {
  throw EFCreateError(
      Format("Cannot %s file \"%s\". %s", What, FullName.c_str(), WinErrorMessage(err).c_str()));
}

HANDLE AsHandle(void* Handle) {
  return static_cast<HANDLE>(Handle);
}

}  // namespace

// The third argument is unused. Any mode other than fmCreate opens an existing file for reading
// only.
TFileStream::TFileStream(const std::string& FileName, uint16_t Mode, uint32_t)
    : FFileName(FileName), FFullName(ExpandFileName(FileName)) {
  const std::wstring name = WideText(FileName);
  if (Mode != fmCreate) {
    TFileHandle file(CreateFileW(name.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) RaiseOpenError("open", FFullName, GetLastError());
    // FHandle now owns the handle; the destructor closes it.
    FHandle = file.Release();
    return;
  }
  // Readers may share the file (and it may be renamed or deleted under us), a second writer may
  // not. OPEN_ALWAYS rather than CREATE_ALWAYS: a file that another writer holds must not be
  // emptied under it, so the open that the sharing rules refuse comes before any truncation.
  TFileHandle file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) RaiseOpenError("create", FFullName, GetLastError());
  // The file pointer is at 0, so this truncates an existing file, and only after the open has shut
  // out a second writer.
  if (!SetEndOfFile(file.Get())) RaiseOpenError("create", FFullName, GetLastError());
  FHandle = file.Release();
}

TFileStream::~TFileStream() {
  // Wrapping the raw handle lets TFileHandle close it on scope exit, skipping an invalid one.
  TFileHandle closer(AsHandle(FHandle));
}

// Loops until Count bytes or end of file, which ReadFile reports as zero bytes; a failure stores
// its code in FLastError and returns what was read so far.
int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    DWORD n = 0;
    if (!ReadFile(AsHandle(FHandle), static_cast<char*>(Buffer) + done,
                  static_cast<DWORD>(Count - done), &n, nullptr)) {
      FLastError = static_cast<int>(GetLastError());
      break;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    DWORD n = 0;
    if (!WriteFile(AsHandle(FHandle), static_cast<const char*>(Buffer) + done,
                   static_cast<DWORD>(Count - done), &n, nullptr)) {
      FLastError = static_cast<int>(GetLastError());
      break;
    }
    // A successful write of zero bytes would otherwise loop forever; it is reported as a full
    // disk.
    if (n == 0) {
      FLastError = ERROR_DISK_FULL;
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

void TFileStream::WriteBuffer(const void* Buffer, int32_t Count) {
  // Any short write throws with the message for FLastError; a Count of 0 writes nothing.
  if (Count != 0 && Write(Buffer, Count) != Count)
    throw EWriteError(Format("Cannot write to file \"%s\". %s", FFullName.c_str(),
                             WinErrorMessage(static_cast<uint32_t>(FLastError)).c_str()));
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Any origin other than the beginning or the current position counts from the end. The result is
  // the new position, or -1 on failure.
  const DWORD method = Origin == soFromBeginning ? FILE_BEGIN
                       : Origin == soFromCurrent ? FILE_CURRENT
                                                 : FILE_END;
  LARGE_INTEGER distance{}, position{};
  distance.QuadPart = Offset;
  if (!SetFilePointerEx(AsHandle(FHandle), distance, &position, method)) return -1;
  return position.QuadPart;
}
