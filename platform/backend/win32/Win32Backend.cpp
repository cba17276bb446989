// The backend itself: the window classes, the hidden window that serves the main thread's
// synchronised calls from any message loop, and the windows it makes.
#include "platform/backend/win32/Win32Private.h"

#include <atomic>

#include "platform/rtl/Synchronize.h"

namespace {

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

// The hidden window of the backend that serves the calls (the latest one made).
std::atomic<HWND> gWakeWindow{nullptr};

// Called on any thread, once per wake-up (Synchronize.h coalesces them). Whichever loop runs
// the main thread's messages (ours, a message box's, a dialog's) hands the message to the
// hidden window.
bool PostWake() {
  const HWND window = gWakeWindow.load();
  return window != nullptr && PostMessageW(window, ServeSynchronizedMessage, 0, 0) != FALSE;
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

}  // namespace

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
