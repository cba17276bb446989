// What the pieces of the Windows backend share: the backend's state, the window of a form, and
// the helpers more than one piece calls. Main thread only, as the whole backend.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/backend/win32/Win32Backend.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/SysUtils.h"

// After the forms' headers: their key codes and message box constants are the values of the
// Windows headers' macros of the same names.
#include "platform/rtl/WinApi.h"

constexpr wchar_t FormClass[] = L"RecorderForm";
constexpr wchar_t HiddenClass[] = L"RecorderMessages";

// Messages of our own: to the hidden window, serve the synchronised calls; to a form's window,
// tell the form it became active (after the showing that activated it has finished).
constexpr UINT ServeSynchronizedMessage = WM_APP + 1;
constexpr UINT ActivatedMessage = WM_APP + 2;

// The hidden window's timer that repaints the forms while a modal dialog runs its own loop.
// The program's timers use their ids (1, 2, ...), far below it.
constexpr UINT_PTR ModalPaintTimer = 0x7FFFFFF0u;
constexpr UINT ModalPaintIntervalMs = 30;

inline std::string LastErrorText() {
  return WinErrorMessage(GetLastError());
}

inline HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// ---- handles ----

struct TWindowDestroyer {
  void operator()(HWND Window) const { DestroyWindow(Window); }
};
using TWindowHandle = std::unique_ptr<HWND__, TWindowDestroyer>;

struct TCursorDestroyer {
  void operator()(HCURSOR Cursor) const { DestroyCursor(Cursor); }
};
using TCursorHandle = std::unique_ptr<std::remove_pointer_t<HCURSOR>, TCursorDestroyer>;

// ---- screen density and window frames (Win32Cursors.cpp) ----

// The program's manifest declares per-monitor awareness; a program without it (a test) asks
// here. Once the awareness is set (by the manifest or an earlier call) this changes nothing.
void BecomeDpiAware();
unsigned WindowDpi(HWND Window);
unsigned SystemDpi();

struct TWindowStyle {
  DWORD Style;
  DWORD ExStyle;
};

// The window rectangle around a client rectangle, for a window of Style at Dpi.
RECT WindowRectFor(RECT Client, const TWindowStyle& Style, unsigned Dpi);

// ---- cursors ----

constexpr WORD ArrowCursor = 32512;

inline HCURSOR SystemCursor(WORD Id) {
  return LoadCursorW(nullptr, MAKEINTRESOURCEW(Id));
}

// ---- window procedures ----

// Runs a window system callback: an exception must not unwind through the system's frames.
template <typename F>
LRESULT Guarded(F&& Body, LRESULT Failed = 0) {
  try {
    return Body();
  } catch (const std::exception& e) {
    Application->HandleException(e);
  } catch (...) {
    Application->HandleException(Exception("Unknown error in a window message"));
  }
  return Failed;
}

// The procedures of the forms' windows (Win32Window.cpp) and of the hidden window
// (Win32Loop.cpp).
LRESULT CALLBACK FormWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
LRESULT CALLBACK HiddenWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);

struct TWin32Backend::TState {
  TWindowHandle Hidden;
  std::map<int, std::shared_ptr<std::function<void()>>> Timers;
  int NextTimerId = 1;
  int ModalDepth = 0;
  bool MenuOpen = false;
  std::map<std::string, HCURSOR> NamedCursors;  // the system's: shared, never destroyed
  std::map<const TCursorImage*, std::pair<std::shared_ptr<const TCursorImage>, TCursorHandle>>
      ImageCursors;

  HCURSOR Cursor(const TCursorShape& Shape);
  LRESULT HiddenMessage(HWND Window, UINT Message, WPARAM W, LPARAM L);
};

// While a modal dialog runs its own loop, the forms behind it still repaint what changed.
class TModalScope {
 public:
  explicit TModalScope(TWin32Backend::TState& State) : FState(State) {
    if (FState.ModalDepth++ == 0)
      SetTimer(FState.Hidden.get(), ModalPaintTimer, ModalPaintIntervalMs, nullptr);
  }
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;
  ~TModalScope() {
    if (--FState.ModalDepth == 0) KillTimer(FState.Hidden.get(), ModalPaintTimer);
  }

 private:
  TWin32Backend::TState& FState;
};

// The window of one form.
class TWin32Window final : public TWindowPeer {
 public:
  TWin32Window(TWin32Backend::TState& Owner, TForm& AForm);
  ~TWin32Window() override;

  void SetBounds(const TRect& Bounds) override;
  void SetCaption(const std::string& Caption) override;
  void SetVisible(bool Visible) override;
  void BringToFront() override;
  void Present(const TRect& Area) override;
  void SetCursor(const TCursorShape& Cursor) override;
  void SetMouseCapture(bool Capture) override;
  bool BeginMoveDrag(TMouseButton Button, TPoint ScreenPos) override;
  // The window's painted controls are not yet shown to the system's accessibility services
  // (its window alone is, with its title): focus moves and the controls' changes go nowhere.
  void FocusChanged(TWinControl*) override {}
  void AccessibleChanged(TControl&, TAccessibleChange) override {}

  HWND Handle() const { return FWindow.get(); }
  LRESULT Message(HWND Window, UINT Message, WPARAM W, LPARAM L);

 private:
  int Scale() const { return FForm.Scale(); }
  // Sets the window's style and places it where FBounds says, at the form's scale.
  void Place();
  void Paint(HDC DC);
  void MouseButton(TMouseButton Button, bool Down, bool Double, WPARAM W, LPARAM L);
  void MouseMove(WPARAM W, LPARAM L);
  // Capture held for a press (as a press holds the pointer on other systems), for the form
  // (SetMouseCapture) or for a move: released when none of them needs it any more.
  void UpdateCapture();
  void FollowPointer();
  void EndMove();
  void DpiChanged(unsigned Dpi, const RECT& Suggested);
  // The tooltip shows the hint of the control under the pointer (TForm::HintControlAt): its one
  // tool covers that control's visible area and carries its hint, and is emptied where no
  // control has one. Then the move is relayed to it, so that it times the new tool at once.
  void UpdateTip(WPARAM W, LPARAM L);

  TWin32Backend::TState& FOwner;
  TForm& FForm;
  TWindowHandle FWindow;
  TWindowHandle FTip;  // the tooltip control, owned by the window; null when it cannot be made
  std::string FTipText;
  RECT FTipRect{};
  TRect FBounds;
  bool FPlaced = false;
  bool FPlacing = false;  // our own SetWindowPos: its moves and sizes are not the user's
  HCURSOR FCursor = SystemCursor(ArrowCursor);
  bool FTrackingLeave = false;
  bool FFormCapture = false;
  TShiftState FButtonsHeld;  // pressed in this window and not yet released
  // A move from BeginMoveDrag to the release of its button.
  struct TMove {
    bool Active = false;
    TMouseButton Button = mbLeft;
    POINT PointerStart{};  // screen, device pixels
    POINT WindowStart{};   // the window's outer top left
  } FMove;
};

// The window of Owner's form, for dialogs and menus that belong to it; null for none.
HWND OwnerWindow(TForm* Owner);
