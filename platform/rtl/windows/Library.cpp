// Library.h on Windows.
#include "platform/rtl/Library.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"

namespace {
thread_local std::string last_error;
}

HMODULE LoadLibrary(const std::string& FileName) {
  // The default folders are the program's own, System32 and those added with AddDllDirectory:
  // never the current folder, where anyone who can place a file could have the program run it.
  HMODULE h = LoadLibraryExW(WideText(FileName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (h == nullptr) last_error = WinErrorMessage(GetLastError());
  return h;
}

std::string LibraryError() {
  return last_error;
}

HMODULE LoadLibrary(const TLibraryFileNames& Names) {
  for (const std::string& name : Names.Windows)
    if (HMODULE module = LoadLibrary(name)) return module;
  return nullptr;
}
