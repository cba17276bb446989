#include "platform/backend/win32/Win32Backend.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"

// After the forms' headers: their key codes and message box constants are the values of the
// Windows headers' macros of the same names.
#include "platform/rtl/WinApi.h"
#include "platform/rtl/windows/Com.h"

#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

namespace {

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

// The longest file name the save dialog takes (the system's limit for long paths).
constexpr size_t MaxFileName = 32768;

// ---- text ----

std::string LastErrorText() {
  return WinErrorMessage(GetLastError());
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

class TGdiObject {
 public:
  explicit TGdiObject(HGDIOBJ Handle) : FHandle(Handle) {}
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  ~TGdiObject() {
    if (FHandle != nullptr) DeleteObject(FHandle);
  }
  HGDIOBJ Get() const { return FHandle; }

 private:
  HGDIOBJ FHandle;
};

// A window's (or the screen's, for null) device context from GetDC.
class TWindowDC {
 public:
  explicit TWindowDC(HWND Window) : FWindow(Window), FDC(GetDC(Window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() {
    if (FDC != nullptr) ReleaseDC(FWindow, FDC);
  }
  HDC Get() const { return FDC; }

 private:
  HWND FWindow;
  HDC FDC;
};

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

// ---- screen density ----

// The density calls of newer systems, looked up at run time so that the program still starts
// on a system without them (it then runs at 96 dots per inch, scaled by the system).
struct TDpiCalls {
  using SetProcessContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using SetProcessAware = BOOL(WINAPI*)();
  using ForWindow = UINT(WINAPI*)(HWND);
  using ForSystem = UINT(WINAPI*)();
  using AdjustRect = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

  SetProcessContext SetProcessDpiAwarenessContext = nullptr;
  SetProcessAware SetProcessDPIAware = nullptr;
  ForWindow GetDpiForWindow = nullptr;
  ForSystem GetDpiForSystem = nullptr;
  AdjustRect AdjustWindowRectExForDpi = nullptr;
};

template <typename T>
T UserCall(const char* Name) {
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  if (user == nullptr) return nullptr;
  // Through a generic function pointer: a direct cast between function types warns.
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(user, Name)));
}

const TDpiCalls& DpiCalls() {
  static const TDpiCalls calls = [] {
    TDpiCalls c;
    c.SetProcessDpiAwarenessContext =
        UserCall<TDpiCalls::SetProcessContext>("SetProcessDpiAwarenessContext");
    c.SetProcessDPIAware = UserCall<TDpiCalls::SetProcessAware>("SetProcessDPIAware");
    c.GetDpiForWindow = UserCall<TDpiCalls::ForWindow>("GetDpiForWindow");
    c.GetDpiForSystem = UserCall<TDpiCalls::ForSystem>("GetDpiForSystem");
    c.AdjustWindowRectExForDpi = UserCall<TDpiCalls::AdjustRect>("AdjustWindowRectExForDpi");
    return c;
  }();
  return calls;
}

// The program's manifest declares per-monitor awareness; a program without it (a test) asks
// here. Once the awareness is set (by the manifest or an earlier call) these calls fail and
// change nothing.
void BecomeDpiAware() {
  const TDpiCalls& calls = DpiCalls();
  if (calls.SetProcessDpiAwarenessContext != nullptr) {
    if (!calls.SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
      calls.SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  } else if (calls.SetProcessDPIAware != nullptr) {
    calls.SetProcessDPIAware();
  }
}

unsigned DeviceDpi(HWND Window) {
  const TWindowDC dc(Window);
  return dc.Get() != nullptr ? static_cast<unsigned>(GetDeviceCaps(dc.Get(), LOGPIXELSX)) : 96;
}

unsigned WindowDpi(HWND Window) {
  if (DpiCalls().GetDpiForWindow != nullptr) return DpiCalls().GetDpiForWindow(Window);
  return DeviceDpi(Window);
}

unsigned SystemDpi() {
  if (DpiCalls().GetDpiForSystem != nullptr) return DpiCalls().GetDpiForSystem();
  return DeviceDpi(nullptr);
}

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

struct TWindowStyle {
  DWORD Style;
  DWORD ExStyle;
};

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

// The window rectangle around a client rectangle, for a window of Style at Dpi.
RECT WindowRectFor(RECT Client, const TWindowStyle& Style, unsigned Dpi) {
  if (DpiCalls().AdjustWindowRectExForDpi != nullptr)
    DpiCalls().AdjustWindowRectExForDpi(&Client, Style.Style, FALSE, Style.ExStyle, Dpi);
  else
    AdjustWindowRectEx(&Client, Style.Style, FALSE, Style.ExStyle);
  return Client;
}

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// The first icon group of the program's resources.
struct TFoundIcon {
  std::wstring Name;
  WORD Id = 0;
  bool Any = false;
};

BOOL CALLBACK TakeFirstIcon(HMODULE, LPCWSTR, LPWSTR Name, LONG_PTR Param) {
  auto* found = reinterpret_cast<TFoundIcon*>(Param);
  if (IS_INTRESOURCE(Name))
    found->Id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(Name));
  else
    found->Name = Name;
  found->Any = true;
  return FALSE;  // the first is the program's
}

// The program's first icon, for its windows' title bars and the task bar; null when the
// program has none.
HICON ProgramIcon() {
  TFoundIcon found;
  EnumResourceNamesW(Instance(), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, TakeFirstIcon,
                     reinterpret_cast<LONG_PTR>(&found));
  if (!found.Any) return nullptr;
  const wchar_t* name = found.Name.empty() ? MAKEINTRESOURCEW(found.Id) : found.Name.c_str();
  return static_cast<HICON>(
      LoadImageW(Instance(), name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

// ---- cursors ----

struct TNamedCursor {
  const char* Name;
  WORD Id;  // a system cursor (the IDC_ numbers); 0: none
};
constexpr TNamedCursor SystemCursorNames[] = {
    {"default", 32512},     {"none", 0},
    {"text", 32513},        {"wait", 32514},
    {"crosshair", 32515},   {"nwse-resize", 32642},
    {"nesw-resize", 32643}, {"ew-resize", 32644},
    {"ns-resize", 32645},   {"move", 32646},
    {"not-allowed", 32648}, {"no-drop", 32648},
    {"pointer", 32649},     {"progress", 32650},
    {"help", 32651},        {"col-resize", 32644},
    {"row-resize", 32645},  {"grabbing", 32646},
};

constexpr WORD ArrowCursor = 32512;

HCURSOR SystemCursor(WORD Id) {
  return LoadCursorW(nullptr, MAKEINTRESOURCEW(Id));
}

// A cursor from a picture of premultiplied ARGB words. Icons take straight alpha.
TCursorHandle MakeCursor(const TCursorImage& Cursor) {
  const TArgbImage& image = Cursor.Image;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.Width;
  info.bmiHeader.biHeight = -image.Height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const TGdiObject color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (color.Get() == nullptr || bits == nullptr) return nullptr;
  auto* out = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    const uint32_t p = image.Pixels[i];
    const uint32_t a = p >> 24;
    if (a == 0) {
      out[i] = 0;
      continue;
    }
    const auto straight = [&](int Shift) {
      return std::min<uint32_t>(255, (((p >> Shift) & 0xFF) * 255 + a / 2) / a) << Shift;
    };
    out[i] = (a << 24) | straight(16) | straight(8) | straight(0);
  }
  // The mask is required, but the alpha channel decides.
  const std::vector<uint8_t> zeros(static_cast<size_t>((image.Width + 15) / 16 * 2) *
                                   static_cast<size_t>(image.Height));
  const TGdiObject mask(CreateBitmap(image.Width, image.Height, 1, 1, zeros.data()));
  if (mask.Get() == nullptr) return nullptr;
  ICONINFO icon{};
  icon.fIcon = FALSE;
  icon.xHotspot = static_cast<DWORD>(std::clamp(Cursor.HotX, 0, image.Width - 1));
  icon.yHotspot = static_cast<DWORD>(std::clamp(Cursor.HotY, 0, image.Height - 1));
  icon.hbmMask = static_cast<HBITMAP>(mask.Get());
  icon.hbmColor = static_cast<HBITMAP>(color.Get());
  return TCursorHandle(CreateIconIndirect(&icon));
}

// ---- synchronised calls ----

// The hidden window of the backend that serves the calls (the latest one made).
std::atomic<HWND> gWakeWindow{nullptr};

// Called on any thread, once per wake-up (Synchronize.h coalesces them). Whichever loop runs
// the main thread's messages (ours, a message box's, a dialog's) hands the message to the
// hidden window.
bool PostWake() {
  const HWND window = gWakeWindow.load();
  return window != nullptr && PostMessageW(window, ServeSynchronizedMessage, 0, 0) != FALSE;
}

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

}  // namespace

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

namespace {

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

LRESULT CALLBACK FormWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_NCCREATE)
    SetWindowLongPtrW(
        Window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams));
  auto* self = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(Window, Message, W, L);
  return Guarded([&] { return self->Message(Window, Message, W, L); });
}

LRESULT CALLBACK HiddenWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_NCCREATE)
    SetWindowLongPtrW(
        Window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams));
  auto* state = reinterpret_cast<TWin32Backend::TState*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(Window, Message, W, L);
  return Guarded([&] { return state->HiddenMessage(Window, Message, W, L); });
}

void RegisterClasses() {
  static const bool registered = [] {
    WNDCLASSEXW form{};
    form.cbSize = sizeof(form);
    form.style = CS_DBLCLKS;  // a second press soon after comes as a double click
    form.lpfnWndProc = FormWindowProc;
    form.hInstance = Instance();
    form.hIcon = ProgramIcon();
    form.hCursor = nullptr;  // WM_SETCURSOR sets the form's own
    form.lpszClassName = FormClass;
    WNDCLASSEXW hidden{};
    hidden.cbSize = sizeof(hidden);
    hidden.lpfnWndProc = HiddenWindowProc;
    hidden.hInstance = Instance();
    hidden.lpszClassName = HiddenClass;
    for (const WNDCLASSEXW* c : {&form, &hidden})
      if (RegisterClassExW(c) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Exception("Cannot register a window class: " + LastErrorText());
    return true;
  }();
  (void)registered;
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

// A dialog's filter in the system's form: name, zero, patterns joined by ';', zero, ..., zero.
std::wstring SystemFilter(const std::string& Filter) {
  std::wstring result;
  for (const TFilterEntry& entry : ParseFilter(Filter)) {
    std::string patterns;
    for (const std::string& p : entry.Patterns) patterns += (patterns.empty() ? "" : ";") + p;
    result += WideText(entry.Name) + L'\0' + WideText(patterns) + L'\0';
  }
  if (!result.empty()) result += L'\0';
  return result;
}

DWORD SaveDialogFlags(TOpenOptions Options) {
  // The process's current folder is never the dialog's to change.
  DWORD flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
  const std::pair<TOpenOption, DWORD> mapped[] = {
      {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
      {ofHideReadOnly, OFN_HIDEREADONLY},
      {ofEnableSizing, OFN_ENABLESIZING},
      {ofPathMustExist, OFN_PATHMUSTEXIST},
      {ofCreatePrompt, OFN_CREATEPROMPT},
      {ofNoReadOnlyReturn, OFN_NOREADONLYRETURN},
      {ofNoTestFileCreate, OFN_NOTESTFILECREATE},
      {ofNoValidate, OFN_NOVALIDATE},
      {ofShareAware, OFN_SHAREAWARE},
  };
  for (const auto& [option, flag] : mapped)
    if (Options.Contains(option)) flags |= flag;
  return flags;
}

}  // namespace

int ScaleForDpi(unsigned Dpi) {
  return std::max(1, static_cast<int>(Dpi / 96));
}

HCURSOR TWin32Backend::TState::Cursor(const TCursorShape& Shape) {
  if (Shape.Image && Shape.Image->Image.Width > 0 && Shape.Image->Image.Height > 0) {
    auto it = ImageCursors.find(Shape.Image.get());
    if (it != ImageCursors.end()) return it->second.second.get();
    TCursorHandle cursor = MakeCursor(*Shape.Image);
    if (cursor) {
      const HCURSOR result = cursor.get();
      ImageCursors[Shape.Image.get()] = {Shape.Image, std::move(cursor)};
      return result;
    }
    // A picture the system refused: the default arrow.
    return SystemCursor(ArrowCursor);
  }
  auto it = NamedCursors.find(Shape.Name);
  if (it != NamedCursors.end()) return it->second;
  WORD id = ArrowCursor;
  for (const TNamedCursor& c : SystemCursorNames)
    if (Shape.Name == c.Name) id = c.Id;
  // Null for "none": the pointer is hidden over the window.
  const HCURSOR cursor = id != 0 ? SystemCursor(id) : nullptr;
  NamedCursors[Shape.Name] = cursor;
  return cursor;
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

TWin32Backend::TWin32Backend() : F(std::make_unique<TState>()) {
  if (!IsMainThread()) throw Exception("The window system must be opened on the main thread");
  BecomeDpiAware();
  RegisterClasses();
  // A message-only window: never shown, not enumerated with the top-level windows.
  const HWND hidden = CreateWindowExW(0, HiddenClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      Instance(), F.get());
  if (hidden == nullptr) throw Exception("Cannot create the message window: " + LastErrorText());
  F->Hidden.reset(hidden);
  gWakeWindow.store(hidden);
  SetWakeMainThreadHook(PostWake);
}

TWin32Backend::~TWin32Backend() {
  HWND mine = F->Hidden.get();
  if (gWakeWindow.compare_exchange_strong(mine, nullptr)) SetWakeMainThreadHook({});
  for (const auto& [id, tick] : F->Timers) KillTimer(F->Hidden.get(), static_cast<UINT_PTR>(id));
  // The window goes before the state it points to.
  SetWindowLongPtrW(F->Hidden.get(), GWLP_USERDATA, 0);
  F->Hidden.reset();
}

std::unique_ptr<TWindowPeer> TWin32Backend::CreateWindow(TForm& Form) {
  return std::make_unique<TWin32Window>(*F, Form);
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

int TWin32Backend::MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                              int Flags) {
  const TModalScope modal(*F);
  const int answer = MessageBoxW(OwnerWindow(Owner), WideText(Text).c_str(),
                                 WideText(Caption).c_str(), static_cast<UINT>(Flags));
  // A box that could not be shown was not agreed to.
  return answer != 0 ? answer : IDCANCEL;
}

bool TWin32Backend::ExecuteSaveDialog(TSaveDialog& Dialog, TForm* Owner) {
  const std::wstring filter = SystemFilter(Dialog.Filter());
  const std::wstring folder = WideText(Dialog.InitialDir());
  const std::wstring ext = WideText(Dialog.DefaultExt());
  const std::wstring title = WideText(Dialog.Title());
  std::wstring name = WideText(Dialog.FileName());
  if (name.size() >= MaxFileName) name.clear();
  std::vector<wchar_t> file(MaxFileName, L'\0');
  std::copy(name.begin(), name.end(), file.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = OwnerWindow(Owner);
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(std::max(Dialog.FilterIndex(), 1));
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  // The system adds the extension to a name without one, and the overwrite question is then
  // about that name: the file that will be written.
  ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  ofn.Flags = SaveDialogFlags(Dialog.Options());

  const TModalScope modal(*F);
  bool confirmed = GetSaveFileNameW(&ofn) != FALSE;
  if (!confirmed && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    // A proposed name the system does not take: offer the dialog without it.
    std::fill(file.begin(), file.end(), L'\0');
    confirmed = GetSaveFileNameW(&ofn) != FALSE;
  }
  if (!confirmed) return false;
  Dialog.SetFileName(Utf8Text(file.data()));
  Dialog.SetFilterIndex(static_cast<int>(ofn.nFilterIndex));
  return true;
}

bool TWin32Backend::OpenURL(const std::string& Url) {
  const TComScope com;
  // The address goes to the handler of its scheme; no command line is parsed.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", WideText(Url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

// ---- menus ----

namespace {

struct TMenuDestroyer {
  void operator()(HMENU Menu) const { DestroyMenu(Menu); }
};
// A menu and, once they are inserted into it, its sub-menus.
using TMenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuDestroyer>;

// Appends Parent's visible sub-items to Menu. The items that can be chosen are numbered from 1
// in Items order, which is how TrackPopupMenuEx answers.
void AppendMenuItems(HMENU Menu, const TMenuItem& Parent,
                     std::vector<TComponentRef<TMenuItem>>& Items) {
  for (int i = 0; i < Parent.Count(); ++i) {
    TMenuItem* item = Parent.Items(i);
    if (!item->Visible()) continue;
    std::wstring text = WideText(item->Caption());
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    TMenuHandle sub;
    if (item->IsSeparator()) {
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_SEPARATOR;
    } else {
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
      info.fType = MFT_STRING | (item->RadioItem() ? MFT_RADIOCHECK : 0);
      info.fState = (item->Checked() ? MFS_CHECKED : 0) | (item->Enabled() ? 0 : MFS_DISABLED);
      info.dwTypeData = text.data();
      if (item->Count() > 0) {
        sub.reset(CreatePopupMenu());
        if (!sub) continue;
        AppendMenuItems(sub.get(), *item, Items);
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = sub.get();
      } else {
        Items.emplace_back(item);
        info.fMask |= MIIM_ID;
        info.wID = static_cast<UINT>(Items.size());
      }
    }
    if (InsertMenuItemW(Menu, static_cast<UINT>(GetMenuItemCount(Menu)), TRUE, &info))
      (void)sub.release();  // the menu destroys it now
  }
}

// The flag that one menu is open, for the time it is.
class TMenuOpenScope {
 public:
  explicit TMenuOpenScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  TMenuOpenScope(const TMenuOpenScope&) = delete;
  TMenuOpenScope& operator=(const TMenuOpenScope&) = delete;
  ~TMenuOpenScope() { FFlag = false; }

 private:
  bool& FFlag;
};

}  // namespace

void TWin32Backend::PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) {
  const HWND window = OwnerWindow(&Owner);
  // One menu at a time (a timer's handler may ask while one is open).
  if (window == nullptr || !IsWindowVisible(window) || F->MenuOpen) return;
  std::vector<TComponentRef<TMenuItem>> items;
  const TMenuHandle menu(CreatePopupMenu());
  if (!menu) throw Exception("Cannot create a menu: " + LastErrorText());
  AppendMenuItems(menu.get(), *Menu.Items(), items);
  POINT at{ClientPos.X * Owner.Scale(), ClientPos.Y * Owner.Scale()};
  ClientToScreen(window, &at);
  UINT chosen = 0;
  {
    const TMenuOpenScope open(F->MenuOpen);
    const TModalScope modal(*F);
    // The menu closes when the user clicks elsewhere only if its window is the foreground one.
    SetForegroundWindow(window);
    chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                         at.x, at.y, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
  }
  if (chosen == 0 || chosen > items.size()) return;
  if (TMenuItem* item = items[chosen - 1].Get()) ClickMenuItemLater(*item);
}

bool TWin32Backend::SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) {
  const TComScope com;
  TComPtr<IFileOpenDialog> dialog;
  const HRESULT made = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IFileOpenDialog, dialog.OutVoid());
  if (FAILED(made)) throw Exception("Cannot open the folder chooser: " + WinErrorMessage(made));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                     FOS_NOCHANGEDIR);
  if (!Title.empty()) dialog->SetTitle(WideText(Title).c_str());
  if (!Folder.empty()) {
    TComPtr<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(WideText(Folder).c_str(), nullptr, IID_IShellItem,
                                              start.OutVoid())))
      dialog->SetFolder(start.Get());
  }
  {
    const TModalScope modal(*F);
    // Cancelled (or failed): nothing chosen.
    if (FAILED(dialog->Show(OwnerWindow(Owner)))) return false;
  }
  TComPtr<IShellItem> result;
  if (FAILED(dialog->GetResult(result.Out()))) return false;
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return false;
  Folder = Utf8Text(path);
  CoTaskMemFree(path);
  return true;
}

bool TWin32Backend::OpenFolder(const std::string& Path) {
  const std::wstring path = WideText(Path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  const TComScope com;
  // The folder goes to the shell's handler of folders (the file manager); no command line is
  // parsed.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

TSize TWin32Backend::ScreenSize() {
  const int scale = ScaleForDpi(SystemDpi());
  return {GetSystemMetrics(SM_CXSCREEN) / scale, GetSystemMetrics(SM_CYSCREEN) / scale};
}

HWND TWin32Backend::NativeWindow(const TForm& Form) {
  auto* peer = dynamic_cast<TWin32Window*>(Form.Peer());
  return peer != nullptr ? peer->Handle() : nullptr;
}

TWin32Backend& InstallWin32Backend() {
  auto backend = std::make_unique<TWin32Backend>();
  TWin32Backend& result = *backend;
  SetBackend(std::move(backend));
  return result;
}

std::unique_ptr<TBackend> CreateDesktopBackend() {
  return std::make_unique<TWin32Backend>();
}
