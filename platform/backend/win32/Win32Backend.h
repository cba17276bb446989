// The window system on Windows: one top-level window per form, whose client area shows the
// form's framebuffer at the screen's own pixels. Input on it reaches the form's Window* entry
// points in form pixels; timers and the main thread's synchronised calls are messages to a
// hidden window of the backend, so any message loop serves them, a message box's or a file
// dialog's too.
//
// Everything here runs on the main thread, the one that installed the backend. Screen positions
// given to and reported by the forms are in form pixels: device pixels divided by the scale.
#pragma once

#include <memory>
#include <string>

#include "platform/backend/DesktopBackend.h"
#include "platform/forms/Backend.h"

// The window handle type of <windows.h> (a strict HWND), declared here so that this header does
// not bring the Windows headers to its users.
struct HWND__;

class TWin32Backend final : public TBackend {
 public:
  // Registers the window classes and makes the hidden window. Raises Exception when called off
  // the main thread or when the window system refuses.
  TWin32Backend();
  ~TWin32Backend() override;

  std::unique_ptr<TWindowPeer> CreateWindow(TForm& Form) override;
  void ProcessEvents() override;
  void WaitForEvents(int TimeoutMs) override;
  int StartTimer(int IntervalMs, std::function<void()> Tick) override;
  void StopTimer(int Id) override;
  bool ExecuteSaveDialog(TSaveDialog& Dialog, TForm* Owner) override;
  int MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                 int Flags) override;
  bool OpenURL(const std::string& Url) override;
  // Modal: returns when the menu closes; the chosen item's Click follows from the message loop.
  void PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) override;
  bool ContextMenuOnRelease() const override { return true; }
  bool SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) override;
  bool OpenFolder(const std::string& Path) override;
  TSize ScreenSize() override;
  // The per-user mutex of the application id, then the lock (Win32Instance.cpp).
  std::unique_ptr<TInstanceClaim> ClaimInstance(const TInstanceName& Name,
                                                std::function<void()> OnActivate) override;

  // The window of a form made by this backend, or null.
  static HWND__* NativeWindow(const TForm& Form);

  struct TState;

 private:
  std::unique_ptr<TState> F;
};

// Installs a new Windows backend as the process's backend and returns it. No form may be alive
// then. Raises Exception as the constructor does; the earlier backend then stays.
TWin32Backend& InstallWin32Backend();

// The scale (device pixels per form pixel) for a screen density in dots per inch: whole
// multiples of 96 only, so that every form pixel is a square of whole device pixels; at least 1.
int ScaleForDpi(unsigned Dpi);
