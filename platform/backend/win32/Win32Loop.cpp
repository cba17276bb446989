// The message loop: handling messages, waiting for them, and the program's timers, which are
// timers of the backend's hidden window.
#include "platform/backend/win32/Win32Private.h"

#include <algorithm>

#include "platform/rtl/Synchronize.h"

LRESULT CALLBACK HiddenWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_NCCREATE)
    SetWindowLongPtrW(
        Window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams));
  auto* state = reinterpret_cast<TWin32Backend::TState*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(Window, Message, W, L);
  return Guarded([&] { return state->HiddenMessage(Window, Message, W, L); });
}

LRESULT TWin32Backend::TState::HiddenMessage(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case ServeSynchronizedMessage:
      ServePostedWake();
      return 0;
    case WM_TIMER: {
      if (W == ModalPaintTimer) {
        // While a modal dialog runs its own loop, the forms behind it still repaint.
        Application->PaintDamagedForms();
        return 0;
      }
      const auto it = Timers.find(static_cast<int>(W));
      if (it == Timers.end()) return 0;  // stopped after its tick was queued
      // A copy: the tick may stop its own timer.
      const auto tick = it->second;
      (*tick)();
      return 0;
    }
    default:
      return DefWindowProcW(Window, Message, W, L);
  }
}

void TWin32Backend::ProcessEvents() {
  // Bounded: a source that is always ready must not keep the application from its paints.
  MSG message;
  for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TWin32Backend::WaitForEvents(int TimeoutMs) {
  // Input already in the queue, seen or not, ends the wait at once.
  if (TimeoutMs != 0)
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  ProcessEvents();
}

int TWin32Backend::StartTimer(int IntervalMs, std::function<void()> Tick) {
  const int id = F->NextTimerId++;
  const UINT interval = static_cast<UINT>(std::max(IntervalMs, 1));
  if (SetTimer(F->Hidden.get(), static_cast<UINT_PTR>(id), interval, nullptr) == 0)
    throw Exception("Cannot start a timer: " + LastErrorText());
  F->Timers[id] = std::make_shared<std::function<void()>>(std::move(Tick));
  return id;
}

void TWin32Backend::StopTimer(int Id) {
  const auto it = F->Timers.find(Id);
  if (it == F->Timers.end()) return;
  KillTimer(F->Hidden.get(), static_cast<UINT_PTR>(Id));
  F->Timers.erase(it);
}
