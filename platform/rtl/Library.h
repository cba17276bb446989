// Run-time loading of shared libraries.
#pragma once

#include <string>

// A loaded library, or nullptr.
using HMODULE = void*;

// Loads a library through the system's ordinary search (never the current folder for a bare
// name). Returns nullptr when it cannot be loaded; LibraryError() then says why.
HMODULE LoadLibrary(const std::string& FileName);
// The address of an exported symbol, or nullptr.
void* GetProcAddress(HMODULE Module, const char* Name);
void FreeLibrary(HMODULE Module);
// The loader's description of the last failure on this thread.
std::string LibraryError();
