// The window system on GTK 3: one top-level window per form, whose drawing area shows the
// form's framebuffer. Input on it reaches the form's Window* entry points in client coordinates;
// timers and the main thread's synchronised calls run from the GLib main loop, so they keep
// running inside modal dialogs too.
//
// Everything here runs on the main thread, the one that installed the backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/backend/DesktopBackend.h"
#include "platform/forms/Backend.h"

class TGtkBackend final : public TBackend {
 public:
  // Opens the display (GTK is initialised once per process). Raises Exception when there is no
  // display to open, or when called off the main thread.
  TGtkBackend();
  ~TGtkBackend() override;

  std::unique_ptr<TWindowPeer> CreateWindow(TForm& Form) override;
  void ProcessEvents() override;
  void WaitForEvents(int TimeoutMs) override;
  int StartTimer(int IntervalMs, std::function<void()> Tick) override;
  void StopTimer(int Id) override;
  bool ExecuteSaveDialog(TSaveDialog& Dialog, TForm* Owner) override;
  int MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                 int Flags) override;
  bool OpenURL(const std::string& Url) override;
  void PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) override;
  bool SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) override;
  bool OpenFolder(const std::string& Path) override;
  TSize ScreenSize() override;
  // The application id's name on the session bus, then the lock (GtkInstance.cpp).
  std::unique_ptr<TInstanceClaim> ClaimInstance(const TInstanceName& Name,
                                                std::function<void()> OnActivate) override;

  // The X11 window id of the form's window once it has been shown; 0 before, or when the
  // display is not an X11 one.
  unsigned long NativeWindow(TForm& Form) const;

  struct TState;

 private:
  std::unique_ptr<TState> F;
};

// How a message box's MB_ flags look and answer: its buttons (IDs, in order from the left) and
// the answer when it is closed without a button (Escape or the close box).
struct TMessageBoxButtons {
  std::vector<int> Buttons;
  int Dismissed;
};
TMessageBoxButtons MessageBoxButtons(int Flags);

// Installs a new GTK backend as the process's backend and returns it. No form may be alive
// then. Raises Exception as the constructor does; the earlier backend then stays.
TGtkBackend& InstallGtkBackend();
