// Run-time loading of shared libraries.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
// Windows' own HMODULE, GetProcAddress and FreeLibrary are used as they are: GetProcAddress gives
// a FARPROC (callers cast it to what they need) and FreeLibrary a BOOL.
#include "platform/rtl/WinApi.h"
#else
// A loaded library, or nullptr.
using HMODULE = void*;
#endif

// Loads a library and returns it, or nullptr when it cannot be loaded; LibraryError() then says
// why. A bare name is never looked for in the current folder.
//
// Linux: dlopen's ordinary search. Windows: the name is UTF-8 (UTF-16 at the call), looked for in
// the program's own folder first, then in the system's folders and those the program added
// (LoadLibraryExW with LOAD_LIBRARY_SEARCH_DEFAULT_DIRS).
HMODULE LoadLibrary(const std::string& FileName);

// A library's file names on each kind of system, each list in the order to try them.
struct TLibraryFileNames {
  std::vector<std::string> Windows;  // "name.dll"
  std::vector<std::string> Unix;     // "libname.so.N", then "libname.so"
};

// Loads the first of the names this system uses that loads, as LoadLibrary does; nullptr when
// none does (LibraryError() says why the last one failed).
HMODULE LoadLibrary(const TLibraryFileNames& Names);

#ifndef _WIN32
// The address of an exported symbol, or nullptr.
void* GetProcAddress(HMODULE Module, const char* Name);
void FreeLibrary(HMODULE Module);
#endif

// The loader's description of the last failure of LoadLibrary on this thread.
std::string LibraryError();
