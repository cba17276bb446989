// The running instance on Windows: a mutex named for the application id and the user in the
// session's own namespace ("Local\"), then the lock beside the working files. The running
// instance keeps a message-only window of the same name, through which a later start asks it
// to come forward: the later start, which the user has just started and which may therefore
// take the foreground, lets the running one take it, then asks.
#include <memory>
#include <string>

#include "platform/backend/win32/Win32Backend.h"
#include "platform/rtl/FileLock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"

// After the forms' headers (WinApi.h).
#include "platform/rtl/WinApi.h"

#include <sddl.h>

namespace {

constexpr wchar_t ClaimClass[] = L"RecorderInstance";
// Sent by a later start: the running instance answers 1 and brings itself forward from its
// message loop, after the sender has stopped waiting.
constexpr UINT AskToComeForwardMessage = WM_APP + 1;
constexpr UINT ComeForwardMessage = WM_APP + 2;
// How long a later start waits for the running instance's answer.
constexpr UINT AskTimeoutMs = 5000;

struct TCloseHandle {
  void operator()(HANDLE Handle) const { CloseHandle(Handle); }
};
using THandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, TCloseHandle>;

struct TWindowDestroyer {
  void operator()(HWND Window) const { DestroyWindow(Window); }
};
using TWindowHandle = std::unique_ptr<HWND__, TWindowDestroyer>;

// The user's security identifier as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const THandle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
    return {};
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// The name of the instance's mutex and window: the application id and the user. "Local\" is
// the session's namespace; the user in the name keeps another user's instance in the same
// session (one started with "run as") apart.
std::wstring InstanceName(const std::string& ApplicationId) {
  std::wstring name = WideText(ApplicationId) + L"-" + UserSid();
  for (wchar_t& c : name)
    if (c == L'\\') c = L'-';  // the namespace's separator
  return name;
}

class TWin32InstanceClaim final : public TInstanceClaim {
 public:
  TWin32InstanceClaim(THandle Mutex, std::unique_ptr<TFileLock> Lock,
                      std::function<void()> OnActivate, const std::wstring& Name)
      : FMutex(std::move(Mutex)), FLock(std::move(Lock)), FOnActivate(std::move(OnActivate)) {
    RegisterClaimClass();
    // A message-only window: found by FindWindowExW(HWND_MESSAGE, ...), never shown.
    FWindow.reset(CreateWindowExW(0, ClaimClass, Name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), this));
    if (!FWindow)
      throw Exception("Cannot create the instance's window: " + WinErrorMessage(GetLastError()));
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE)
      SetWindowLongPtrW(
          Window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams));
    auto* self = reinterpret_cast<TWin32InstanceClaim*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(Window, Message, W, L);
    switch (Message) {
      case AskToComeForwardMessage:
        PostMessageW(Window, ComeForwardMessage, 0, 0);
        return 1;
      case ComeForwardMessage:
        try {
          if (self->FOnActivate) self->FOnActivate();
        } catch (...) {
          // An error must not cross the window system's frames; the window stays where it is.
        }
        return 0;
      default:
        return DefWindowProcW(Window, Message, W, L);
    }
  }

  static void RegisterClaimClass() {
    static const bool registered = [] {
      WNDCLASSEXW c{};
      c.cbSize = sizeof(c);
      c.lpfnWndProc = WindowProc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = ClaimClass;
      if (RegisterClassExW(&c) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Exception("Cannot register a window class: " + WinErrorMessage(GetLastError()));
      return true;
    }();
    (void)registered;
  }

  THandle FMutex;
  std::unique_ptr<TFileLock> FLock;
  std::function<void()> FOnActivate;
  TWindowHandle FWindow;  // goes first, before what its messages use
};

// Asks the running instance named Name to come forward; false when it has no window yet (it
// is starting) or did not answer.
bool AskToComeForward(const std::wstring& Name) {
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, ClaimClass, Name.c_str());
  if (window == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  AllowSetForegroundWindow(process);
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(window, AskToComeForwardMessage, 0, 0, SMTO_ABORTIFHUNG, AskTimeoutMs,
                             &answer) != 0 &&
         answer == 1;
}

}  // namespace

std::unique_ptr<TInstanceClaim> TWin32Backend::ClaimInstance(const TInstanceName& Name,
                                                             std::function<void()> OnActivate) {
  const std::wstring name = InstanceName(Name.ApplicationId);
  THandle mutex(CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
  const DWORD error = GetLastError();
  // Another user's object of the same name is refused to us: an instance runs there too.
  if (!mutex && error != ERROR_ACCESS_DENIED)
    throw Exception("Cannot create the instance's mutex: " + WinErrorMessage(error));
  if (!mutex || error == ERROR_ALREADY_EXISTS) {
    AskToComeForward(name);
    return nullptr;
  }
  auto lock = std::make_unique<TFileLock>(Name.LockFile);
  if (!lock->Held()) return nullptr;
  return std::make_unique<TWin32InstanceClaim>(std::move(mutex), std::move(lock),
                                               std::move(OnActivate), name);
}
