// Run-time loading of shared libraries.
#pragma once

#include <string>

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

#ifndef _WIN32
// The address of an exported symbol, or nullptr.
void* GetProcAddress(HMODULE Module, const char* Name);
void FreeLibrary(HMODULE Module);
#endif

// The loader's description of the last failure of LoadLibrary on this thread.
std::string LibraryError();
