/*
 * Wraps dlopen, dlsym and dlclose under Windows-style names; a failed load leaves dlerror's text
 * in a per-thread string that LibraryError returns, and the list overload tries each Unix name in
 * order, returning the first that loads.
 */
#include "platform/rtl/Library.h"

#include <dlfcn.h>

namespace {
thread_local std::string last_error;
}

HMODULE LoadLibrary(const std::string& FileName) {
  void* h = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = dlerror();
    last_error = e != nullptr ? e : "unknown error";
  }
  return h;
}

void* GetProcAddress(HMODULE Module, const char* Name) {
  if (Module == nullptr) return nullptr;
  dlerror();
  return dlsym(Module, Name);
}

void FreeLibrary(HMODULE Module) {
  if (Module != nullptr) dlclose(Module);
}

std::string LibraryError() {
  return last_error;
}

HMODULE LoadLibrary(const TLibraryFileNames& Names) {
  for (const std::string& name : Names.Unix)
    if (HMODULE module = LoadLibrary(name)) return module;
  return nullptr;
}
