// The window of one form and the input it hands to the form; its tooltip shows the controls'
// hints.
#include "platform/backend/win32/Win32Private.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/WideText.h"

#include <commctrl.h>

namespace {

// BeginPaint .. EndPaint.
class TPaintScope {
 public:
  explicit TPaintScope(HWND Window) : FWindow(Window) { FDC = BeginPaint(Window, &FPaint); }
  TPaintScope(const TPaintScope&) = delete;
  TPaintScope& operator=(const TPaintScope&) = delete;
  ~TPaintScope() { EndPaint(FWindow, &FPaint); }
  HDC DC() const { return FDC; }

 private:
  HWND FWindow;
  PAINTSTRUCT FPaint{};
  HDC FDC;
};

// ---- input ----

TShiftState ShiftFromKeys(WPARAM Keys) {
  TShiftState shift;
  if (Keys & MK_SHIFT) shift.Include(ssShift);
  if (Keys & MK_CONTROL) shift.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
  if (Keys & MK_LBUTTON) shift.Include(ssLeft);
  if (Keys & MK_RBUTTON) shift.Include(ssRight);
  if (Keys & MK_MBUTTON) shift.Include(ssMiddle);
  return shift;
}

// The modifier keys and buttons held, for key messages (which carry no state of their own).
TShiftState ShiftNow() {
  WPARAM keys = 0;
  if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  if (GetKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
  return ShiftFromKeys(keys);
}

// Signed coordinates of a mouse message: outside the window (under capture) they go negative.
POINT MessagePoint(LPARAM Value) {
  return {static_cast<short>(LOWORD(Value)), static_cast<short>(HIWORD(Value))};
}

// Device pixels to form pixels: the form pixel that holds the device pixel.
int ToForm(int Device, int Scale) {
  return Device >= 0 ? Device / Scale : -((-Device + Scale - 1) / Scale);
}

bool IsShiftF10(WPARAM Key) {
  return Key == VK_F10 && GetKeyState(VK_SHIFT) < 0;
}

// ---- window styles ----

TWindowStyle StyleFor(TFormBorderStyle Border) {
  constexpr DWORD framed = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  switch (Border) {
    case bsNone:
      return {WS_POPUP, 0};
    case bsSingle:
      return {framed | WS_MINIMIZEBOX, 0};
    case bsDialog:
      return {framed, WS_EX_DLGMODALFRAME};
    case bsToolWindow:
      return {framed, WS_EX_TOOLWINDOW};
    case bsSizeToolWin:
      return {framed | WS_THICKFRAME, WS_EX_TOOLWINDOW};
    case bsSizeable:
      break;
  }
  return {WS_OVERLAPPEDWINDOW, 0};
}

bool IsSizeable(TFormBorderStyle Border) {
  return Border == bsSizeable || Border == bsSizeToolWin;
}

// ---- tooltips ----

// The one tool of a window's tooltip; its text and rectangle change with the control under the
// pointer. The version 2 size: the text, rectangle and flags are all it needs, and every
// common-controls version takes it.
TTTOOLINFOW WindowTool(HWND Window) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = Window;
  tool.uId = 1;
  return tool;
}

// A tooltip control owned by Window with its tool, empty for now; null when the system cannot
// make one (the window then shows no hints).
HWND CreateTooltip(HWND Window) {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof(classes);
    classes.dwICC = ICC_WIN95_CLASSES;
    return InitCommonControlsEx(&classes) != FALSE;
  }();
  if (!registered) return nullptr;
  const HWND tip =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, Window, nullptr, Instance(), nullptr);
  if (tip == nullptr) return nullptr;
  TTTOOLINFOW tool = WindowTool(Window);
  tool.uFlags = TTF_SUBCLASS;
  tool.lpszText = const_cast<wchar_t*>(L"");
  if (SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE) {
    DestroyWindow(tip);
    return nullptr;
  }
  // Long hints wrap rather than run across the screen.
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 480);
  return tip;
}

}  // namespace

LRESULT CALLBACK FormWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_NCCREATE)
    SetWindowLongPtrW(
        Window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams));
  auto* self = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(Window, Message, W, L);
  return Guarded([&] { return self->Message(Window, Message, W, L); });
}

TWin32Window::TWin32Window(TWin32Backend::TState& Owner, TForm& AForm)
    : FOwner(Owner), FForm(AForm) {
  const TWindowStyle style = StyleFor(FForm.BorderStyle());
  const HWND window =
      CreateWindowExW(style.ExStyle, FormClass, L"", style.Style, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, Instance(), this);
  if (window == nullptr) throw Exception("Cannot create a window: " + LastErrorText());
  FWindow.reset(window);
  // The form draws at the screen's density from the start (a window that moves to a screen of
  // another density hears of it through WM_DPICHANGED).
  FForm.SetScale(ScaleForDpi(WindowDpi(window)));
  FTip.reset(CreateTooltip(window));
}

TWin32Window::~TWin32Window() {
  // Destroying the window must not call back into the form.
  SetWindowLongPtrW(Handle(), GWLP_USERDATA, 0);
  if (GetCapture() == Handle()) ReleaseCapture();
}

void TWin32Window::SetBounds(const TRect& Bounds) {
  // The form reports back the places the window reached (WM_MOVE): asking for them again would
  // pull a window that moves on (under the pointer) back to where it was.
  if (FPlaced && Bounds == FBounds) return;
  FBounds = Bounds;
  Place();
}

void TWin32Window::Place() {
  const TWindowStyle style = StyleFor(FForm.BorderStyle());
  const HWND w = Handle();
  // What the window's state holds (shown, minimised, disabled by a modal box) stays.
  constexpr DWORD kept = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED;
  const auto old_style = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
  const auto old_ex = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE));
  const DWORD new_style = style.Style | (old_style & kept);
  const bool restyled = (old_style & ~kept) != style.Style || old_ex != style.ExStyle;
  if (restyled) {
    SetWindowLongPtrW(w, GWL_STYLE, static_cast<LONG_PTR>(new_style));
    SetWindowLongPtrW(w, GWL_EXSTYLE, static_cast<LONG_PTR>(style.ExStyle));
  }
  const int s = Scale();
  const int width = std::max(FBounds.Width(), 1) * s, height = std::max(FBounds.Height(), 1) * s;
  const RECT client{FBounds.Left * s, FBounds.Top * s, FBounds.Left * s + width,
                    FBounds.Top * s + height};
  const RECT outer = WindowRectFor(client, style, WindowDpi(w));
  FPlacing = true;
  SetWindowPos(w, nullptr, outer.left, outer.top, outer.right - outer.left,
               outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (restyled ? SWP_FRAMECHANGED : 0));
  FPlacing = false;
  FPlaced = true;
}

void TWin32Window::SetCaption(const std::string& Caption) {
  SetWindowTextW(Handle(), WideText(Caption).c_str());
}

void TWin32Window::SetVisible(bool Visible) {
  if (Visible) {
    Place();  // the border style may have changed since
    ShowWindow(Handle(), SW_SHOW);
  } else {
    EndMove();
    FFormCapture = false;
    FButtonsHeld = {};
    UpdateCapture();
    ShowWindow(Handle(), SW_HIDE);
  }
}

void TWin32Window::BringToFront() {
  if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
  SetForegroundWindow(Handle());
  BringWindowToTop(Handle());
}

void TWin32Window::Present(const TRect& Area) {
  if (Area.IsEmpty() || !IsWindowVisible(Handle())) return;
  const int s = Scale();
  const RECT r{Area.Left * s, Area.Top * s, Area.Right * s, Area.Bottom * s};
  InvalidateRect(Handle(), &r, FALSE);
  UpdateWindow(Handle());
}

void TWin32Window::SetCursor(const TCursorShape& Cursor) {
  FCursor = FOwner.Cursor(Cursor);
  // Shown at once when the pointer is over the client area; elsewhere at the next WM_SETCURSOR.
  POINT p;
  if (!GetCursorPos(&p) || WindowFromPoint(p) != Handle()) return;
  RECT client;
  GetClientRect(Handle(), &client);
  ScreenToClient(Handle(), &p);
  if (PtInRect(&client, p)) ::SetCursor(FCursor);
}

void TWin32Window::SetMouseCapture(bool Capture) {
  FFormCapture = Capture;
  UpdateCapture();
}

void TWin32Window::UpdateCapture() {
  const bool wanted = FMove.Active || FFormCapture || !FButtonsHeld.Empty();
  const bool held = GetCapture() == Handle();
  if (wanted && !held && IsWindowVisible(Handle())) SetCapture(Handle());
  if (!wanted && held) ReleaseCapture();
}

bool TWin32Window::BeginMoveDrag(TMouseButton Button, TPoint ScreenPos) {
  if (!IsWindowVisible(Handle())) return false;
  RECT outer;
  GetWindowRect(Handle(), &outer);
  FMove.Active = true;
  FMove.Button = Button;
  FMove.PointerStart = {ScreenPos.X * Scale(), ScreenPos.Y * Scale()};
  FMove.WindowStart = {outer.left, outer.top};
  FFormCapture = false;
  FButtonsHeld = {};
  UpdateCapture();
  return true;
}

void TWin32Window::FollowPointer() {
  // Where the pointer was when the message was made: the window may have moved since.
  const DWORD pos = GetMessagePos();
  const POINT p = MessagePoint(static_cast<LPARAM>(pos));
  SetWindowPos(Handle(), nullptr, FMove.WindowStart.x + p.x - FMove.PointerStart.x,
               FMove.WindowStart.y + p.y - FMove.PointerStart.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::EndMove() {
  if (!FMove.Active) return;
  FMove.Active = false;
  UpdateCapture();
}

void TWin32Window::Paint(HDC DC) {
  TBitmap& fb = FForm.Framebuffer();
  RECT client;
  GetClientRect(Handle(), &client);
  if (fb.Width() > 0 && fb.Height() > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = fb.Width();
    info.bmiHeader.biHeight = -fb.Height();  // top row first, as the framebuffer keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // x-R-G-B words: blue, green, red, unused in memory
    info.bmiHeader.biCompression = BI_RGB;
    // The framebuffer holds device pixels, one per pixel of the client area; the paint's clip
    // keeps the drawing to what needs it.
    SetDIBitsToDevice(DC, 0, 0, static_cast<DWORD>(fb.Width()), static_cast<DWORD>(fb.Height()), 0,
                      0, 0, static_cast<UINT>(fb.Height()), fb.PixelData(), &info, DIB_RGB_COLORS);
    ExcludeClipRect(DC, 0, 0, fb.Width(), fb.Height());
  }
  // A client area larger than the form (a window the system keeps above a minimum size).
  FillRect(DC, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void TWin32Window::MouseButton(TMouseButton Button, bool Down, bool Double, WPARAM W, LPARAM L) {
  if (FMove.Active) {
    // The form hears nothing while it moves; the release of the move's button ends it.
    if (!Down && Button == FMove.Button) {
      FollowPointer();
      EndMove();
    }
    return;
  }
  const POINT p = MessagePoint(L);
  const int x = ToForm(p.x, Scale()), y = ToForm(p.y, Scale());
  TShiftState shift = ShiftFromKeys(W);
  if (Down) {
    FButtonsHeld.Include(ButtonShift(Button));
    UpdateCapture();
    shift.Include(ButtonShift(Button));
    if (Double) shift.Include(ssDouble);
    FForm.WindowMouseDown(Button, shift, x, y);
    return;
  }
  FButtonsHeld.Exclude(ButtonShift(Button));
  shift.Exclude(ButtonShift(Button));
  FForm.WindowMouseUp(Button, shift, x, y);
  UpdateCapture();
  // Released outside: the pointer left while the press held it.
  RECT client;
  GetClientRect(Handle(), &client);
  if (GetCapture() != Handle() && !PtInRect(&client, p)) FForm.WindowMouseLeave();
}

void TWin32Window::MouseMove(WPARAM W, LPARAM L) {
  if (FMove.Active) {
    FollowPointer();
    return;
  }
  if (!FTrackingLeave) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = Handle();
    FTrackingLeave = TrackMouseEvent(&track) != FALSE;
  }
  const POINT p = MessagePoint(L);
  FForm.WindowMouseMove(ShiftFromKeys(W), ToForm(p.x, Scale()), ToForm(p.y, Scale()));
  UpdateTip(W, L);
}

void TWin32Window::UpdateTip(WPARAM W, LPARAM L) {
  if (!FTip) return;
  const POINT p = MessagePoint(L);
  const TControl* hinted = FForm.HintControlAt({ToForm(p.x, Scale()), ToForm(p.y, Scale())});
  std::string text;
  RECT area{};
  if (hinted != nullptr) {
    text = hinted->Hint();
    const TRect r = hinted->VisibleRect();
    const int s = Scale();
    area = {r.Left * s, r.Top * s, r.Right * s, r.Bottom * s};
  }
  MSG move{};
  move.hwnd = Handle();
  move.message = WM_MOUSEMOVE;
  move.wParam = W;
  move.lParam = L;
  move.time = static_cast<DWORD>(GetMessageTime());
  move.pt = p;
  ClientToScreen(Handle(), &move.pt);
  auto relay = [&] {
    SendMessageW(FTip.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
  };
  auto set_tool = [&](const std::wstring& Text, const RECT& Area) {
    TTTOOLINFOW tool = WindowTool(Handle());
    tool.lpszText = const_cast<wchar_t*>(Text.c_str());
    SendMessageW(FTip.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    tool.rect = Area;
    SendMessageW(FTip.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  };
  if (text != FTipText || !EqualRect(&area, &FTipRect)) {
    FTipText = text;
    FTipRect = area;
    // The pointer leaves the old tool first (its tip hides), then enters the new one, whose
    // tip the tooltip times from here as for any tool entered.
    set_tool(L"", RECT{});
    relay();
    if (!text.empty()) set_tool(WideText(text), area);
  }
  relay();
}

void TWin32Window::DpiChanged(unsigned Dpi, const RECT& Suggested) {
  FForm.SetScale(ScaleForDpi(Dpi));
  // The system's suggested place, with our size: whole device pixels per form pixel.
  const int s = Scale();
  const RECT client{0, 0, std::max(FBounds.Width(), 1) * s, std::max(FBounds.Height(), 1) * s};
  const RECT outer = WindowRectFor(client, StyleFor(FForm.BorderStyle()), Dpi);
  SetWindowPos(Handle(), nullptr, Suggested.left, Suggested.top, outer.right - outer.left,
               outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TWin32Window::Message(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case WM_PAINT: {
      const TPaintScope paint(Window);
      Paint(paint.DC());
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(W));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      MouseButton(mbLeft, true, Message == WM_LBUTTONDBLCLK, W, L);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      MouseButton(mbRight, true, Message == WM_RBUTTONDBLCLK, W, L);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      MouseButton(mbMiddle, true, Message == WM_MBUTTONDBLCLK, W, L);
      return 0;
    case WM_LBUTTONUP:
      MouseButton(mbLeft, false, false, W, L);
      return 0;
    case WM_RBUTTONUP:
      MouseButton(mbRight, false, false, W, L);
      return 0;
    case WM_MBUTTONUP:
      MouseButton(mbMiddle, false, false, W, L);
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(W, L);
      return 0;
    case WM_MOUSELEAVE:
      FTrackingLeave = false;
      if (!FMove.Active) FForm.WindowMouseLeave();
      return 0;
    case WM_CAPTURECHANGED:
      // Taken by another window (a box that opened under a press): the press and a move end.
      if (reinterpret_cast<HWND>(L) != Window) {
        FButtonsHeld = {};
        FMove.Active = false;
      }
      return 0;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(W) == Window && LOWORD(L) == HTCLIENT) {
        ::SetCursor(FCursor);
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      FForm.WindowKeyDown(static_cast<uint16_t>(W), ShiftNow());
      // Shift+F10 is the form's (its menu), not the system's keyboard menu.
      if (Message == WM_KEYDOWN || IsShiftF10(W)) return 0;
      break;  // Alt+F4 and the window menu stay the system's
    case WM_KEYUP:
    case WM_SYSKEYUP:
      FForm.WindowKeyUp(static_cast<uint16_t>(W), ShiftNow());
      if (Message == WM_KEYUP || IsShiftF10(W)) return 0;
      break;
    case WM_CONTEXTMENU:
      // The form opens its menu itself, from the right button's release and the menu keys it
      // gets: the system's message for the same input would open it twice.
      return 0;
    case WM_CLOSE:
      // The form decides: its close query, then hide, release or end the application.
      FForm.WindowCloseRequest();
      return 0;
    case WM_ACTIVATE:
      // The form hears of it after the showing (or other call) that activated it.
      if (LOWORD(W) != WA_INACTIVE) PostMessageW(Window, ActivatedMessage, 0, 0);
      break;
    case ActivatedMessage:
      if (GetActiveWindow() == Window) FForm.WindowActivated();
      return 0;
    case WM_MOVE:
      if (!FPlacing && !IsIconic(Window)) {
        const POINT p = MessagePoint(L);
        const int x = ToForm(p.x, Scale()), y = ToForm(p.y, Scale());
        if (x != FBounds.Left || y != FBounds.Top) {
          FBounds = Bounds(x, y, FBounds.Width(), FBounds.Height());
          FForm.WindowMoved(x, y);
        }
      }
      return 0;
    case WM_SIZE:
      // Only the user resizes a sizeable window; a fixed one keeps the form's size.
      if (!FPlacing && W != SIZE_MINIMIZED && IsSizeable(FForm.BorderStyle())) {
        const int width = LOWORD(L) / Scale(), height = HIWORD(L) / Scale();
        if (width != FBounds.Width() || height != FBounds.Height()) {
          FBounds = Bounds(FBounds.Left, FBounds.Top, width, height);
          FForm.WindowResized(width, height);
        }
      }
      return 0;
    case WM_DPICHANGED:
      DpiChanged(LOWORD(W), *reinterpret_cast<const RECT*>(L));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(Window, Message, W, L);
}

HWND OwnerWindow(TForm* Owner) {
  if (Owner == nullptr) return nullptr;
  auto* w = dynamic_cast<TWin32Window*>(Owner->Peer());
  return w != nullptr ? w->Handle() : nullptr;
}
