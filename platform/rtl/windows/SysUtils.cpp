// SysUtils.h on Windows: names are UTF-8 here and UTF-16 at the calls.
#include "platform/rtl/SysUtils.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"
#include "platform/rtl/windows/FileHandle.h"

std::string SysErrorMessage(int ErrorCode) {
  char buf[256] = {};
  if (strerror_s(buf, sizeof buf, ErrorCode) != 0)
    return "Unknown error " + std::to_string(ErrorCode);
  return buf;
}

std::string WinErrorMessage(uint32_t ErrorCode) {
  wchar_t buf[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, ErrorCode, 0, buf, sizeof buf / sizeof buf[0], nullptr);
  std::wstring text(buf, n);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "Error " + std::to_string(ErrorCode);
  return Utf8Text(text);
}

std::string ExeFolder() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return ".\\";
    if (n < buf.size()) {
      std::wstring path(buf.data(), n);
      return Utf8Text(path.substr(0, path.rfind(L'\\') + 1));
    }
    if (buf.size() >= 32768) return ".\\";  // longer than any path Windows gives
    buf.resize(buf.size() * 2);
  }
}

std::string ExpandFileName(const std::string& FileName) {
  if (FileName.empty()) return FileName;
  const std::wstring name = WideText(FileName);
  const DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return FileName;
  std::vector<wchar_t> buf(n);
  const DWORD written = GetFullPathNameW(name.c_str(), n, buf.data(), nullptr);
  if (written == 0 || written >= n) return FileName;
  return Utf8Text(std::wstring(buf.data(), written));
}

bool IsInSharedFolder(const std::string&) {
  return false;
}

namespace {

[[noreturn]] void RaiseCopyError(const std::string& Source, const std::string& Target, DWORD err) {
  throw EOSError(Format("Cannot copy \"%s\" to \"%s\". %s", Source.c_str(), Target.c_str(),
                        WinErrorMessage(err).c_str()));
}

// Copies In to Out to the end of In; false with GetLastError set when a read or write fails.
bool CopyContents(HANDLE In, HANDLE Out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(In, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) return false;
    if (got == 0) return true;
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!WriteFile(Out, buf.data() + done, got - done, &put, nullptr)) return false;
      if (put == 0) {
        SetLastError(ERROR_DISK_FULL);
        return false;
      }
      done += put;
    }
  }
}

}  // namespace

void CopyFileReplacing(const std::string& Source, const std::string& Target) {
  const std::wstring target = WideText(Target);
  TFileHandle in(CreateFileW(WideText(Source).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.Valid()) RaiseCopyError(Source, Target, GetLastError());

  // Windows refuses to replace a read-only file; asked first, so that the answer is the same
  // for every user (an administrator, or root under Wine, is not stopped by the file's rights).
  const DWORD existing = GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY))
    RaiseCopyError(Source, Target, ERROR_ACCESS_DENIED);

  // The copy goes to a name of its own beside the target.
  const std::wstring folder = FolderOf(target);
  std::wstring temp;
  TFileHandle out =
      CreateUniqueFile(folder, target.substr(folder.size()), FILE_ATTRIBUTE_NORMAL, temp);
  if (!out.Valid()) RaiseCopyError(Source, Target, GetLastError());
  auto fail = [&](DWORD err) {
    out.Close();
    DeleteFileW(temp.c_str());
    RaiseCopyError(Source, Target, err);
  };
  if (!CopyContents(in.Get(), out.Get())) fail(GetLastError());
  if (!FlushFileBuffers(out.Get())) fail(GetLastError());
  if (!out.Close()) fail(GetLastError());
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail(GetLastError());
}

std::tm LocalTime(std::time_t Time) {
  std::tm local{};
  localtime_s(&local, &Time);
  return local;
}
