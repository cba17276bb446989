// COM for the Windows sources that call on it (the shell's dialogs and handlers, the imaging
// component): the library on a thread for a scope, and one reference to an object.
#pragma once

#include <utility>

#include "platform/rtl/WinApi.h"

#include <objbase.h>

// COM on this thread for as long as it lives, in a single-threaded apartment (what the shell's
// objects and dialogs need). A thread that already has COM, in whichever model, keeps it as it
// is; this scope then leaves it to whoever set it up.
class TComScope {
 public:
  TComScope()
      : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;
  ~TComScope() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  // Whether COM can be used on this thread: set up here, or earlier in another model.
  bool Usable() const { return SUCCEEDED(FResult) || FResult == RPC_E_CHANGED_MODE; }

 private:
  HRESULT FResult;
};

// Owns one reference to a COM object and releases it.
template <typename T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(TComPtr&& Other) noexcept : FPtr(std::exchange(Other.FPtr, nullptr)) {}
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  ~TComPtr() { Reset(); }

  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  // For the calls that hand out a new reference (T** or void**): the one held goes first.
  T** Out() {
    Reset();
    return &FPtr;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Reset() {
    if (FPtr != nullptr) FPtr->Release();
    FPtr = nullptr;
  }

 private:
  T* FPtr = nullptr;
};
