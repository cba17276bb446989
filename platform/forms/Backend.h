// What the forms layer needs from a window system, implemented by backend/gtk (a real window per
// form) and backend/headless (no display, for tests). One backend is installed per process,
// before the first form is created; everything here runs on the main thread.
//
// Input flows the other way: the backend calls the form's Window* entry points (Forms.h) with
// client coordinates of the form.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Cursors.h"
#include "platform/graphics/Types.h"

class TForm;
class TPopupMenu;
class TSaveDialog;

// The window that shows one form. The form owns it and releases it before the form goes.
class TWindowPeer {
 public:
  TWindowPeer() = default;
  TWindowPeer(const TWindowPeer&) = delete;
  TWindowPeer& operator=(const TWindowPeer&) = delete;
  virtual ~TWindowPeer() = default;

  // The client area: Left and Top on the screen, the size of the form's framebuffer.
  virtual void SetBounds(const TRect& Bounds) = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual void SetVisible(bool Visible) = 0;
  virtual void BringToFront() = 0;
  // The form's framebuffer changed in Area (client coordinates): show it.
  virtual void Present(const TRect& Area) = 0;
  virtual void SetCursor(const TCursorShape& Cursor) = 0;
  // While set, the window receives the pointer's moves and releases outside its area too.
  virtual void SetMouseCapture(bool Capture) = 0;
  // Lets the user move the window with the pointer, as by dragging a title bar. Called on a
  // press of Button, which is still held, with the pointer at ScreenPos (screen coordinates).
  // The window follows the pointer, live, until Button is released; the window system may run
  // the move itself. The form hears each new place through WindowMoved (at the latest when the
  // move ends) and gets no pointer input while the move lasts, not even the release: the
  // press that started it has ended for the form (TForm::BeginMoveDrag). Any mouse capture of
  // the window is released first. Returns false, having done nothing, when the window system
  // cannot move windows by the pointer (one without a screen).
  virtual bool BeginMoveDrag(TMouseButton Button, TPoint ScreenPos) = 0;
  // The form's focused control changed to Focused (null: none). The window tells the window
  // system's accessibility services where the keyboard focus is now; the form has repainted
  // nothing yet.
  virtual void FocusChanged(TWinControl* /*Focused*/) {}
  // What a control of the form tells assistive technology changed (Accessibility.h).
  virtual void AccessibleChanged(TControl& /*Control*/, TAccessibleChange /*Change*/) {}
};

// What a program is known by when it looks for a running instance of itself (ClaimInstance).
struct TInstanceName {
  // The program's application id in reverse-DNS form ("example.org.Program"): the same for every
  // copy of the program wherever it runs from. The well-known name on the session bus (GTK), the
  // root of the per-user mutex's name (Windows).
  std::string ApplicationId;
  // A file beside what two instances must not share (their working files), which the running
  // instance keeps locked (FileLock.h). It is created when missing and left in place after.
  std::string LockFile;
};

// The running instance's hold on being the one. While it lives, later starts of the program find
// this instance; once it is released (or the process ends, however it ends), the next start is
// the running instance again.
class TInstanceClaim {
 public:
  TInstanceClaim() = default;
  TInstanceClaim(const TInstanceClaim&) = delete;
  TInstanceClaim& operator=(const TInstanceClaim&) = delete;
  virtual ~TInstanceClaim() = default;
};

class TBackend {
 public:
  TBackend() = default;
  TBackend(const TBackend&) = delete;
  TBackend& operator=(const TBackend&) = delete;
  virtual ~TBackend() = default;

  virtual std::unique_ptr<TWindowPeer> CreateWindow(TForm& Form) = 0;

  // Handles what is pending (input, exposes, due timers) without waiting.
  virtual void ProcessEvents() = 0;
  // Waits until there is something to handle (an event, a due timer, a queued synchronised
  // call: see SetWakeMainThreadHook) or TimeoutMs passes, and handles it. A negative TimeoutMs
  // sets no bound; 0 handles what is pending without waiting.
  virtual void WaitForEvents(int TimeoutMs) = 0;

  // A repeating timer calling Tick every IntervalMs (> 0) from the main loop. Returns an id > 0.
  virtual int StartTimer(int IntervalMs, std::function<void()> Tick) = 0;
  virtual void StopTimer(int Id) = 0;

  // Modal. True when the user confirmed a name, which is then in the dialog's FileName.
  virtual bool ExecuteSaveDialog(TSaveDialog& Dialog, TForm* Owner) = 0;
  // Modal. Flags and result as the MB_ and ID constants of Dialogs.h.
  virtual int MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                         int Flags) = 0;
  // Opens a web address in the user's browser, without a shell in between. False if it failed.
  virtual bool OpenURL(const std::string& Url) = 0;

  // Shows Menu (its root's visible sub-items) at ClientPos of Owner. May return at once or when
  // the menu closes; either way a chosen item's Click runs on the main thread from the event
  // loop after the menu has closed, never while the backend still walks the item tree. Items
  // freed meanwhile are not touched: the next opening's OnPopup may rebuild them.
  virtual void PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) = 0;
  // Whether the window system opens context menus on the release of the right button (Windows)
  // rather than on its press (GTK). The form opens its menu on the one the backend says.
  virtual bool ContextMenuOnRelease() const { return false; }
  // Modal folder chooser starting in Folder (the system's choice when empty). True when the
  // user chose a folder, which is then in Folder; else Folder is left as it was.
  virtual bool SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) = 0;
  // Opens a folder in the desktop's file manager, without a shell in between. False when it
  // failed (no such folder, no handler).
  virtual bool OpenFolder(const std::string& Path) = 0;

  virtual TSize ScreenSize() = 0;

  // Makes this process the running instance of the program for the user, unless one runs
  // already. Two checks, in order: the window system's own (GTK: the application id's name on
  // the session bus, when DBUS_SESSION_BUS_ADDRESS names one; Windows: a mutex named for the id
  // and the user in the session's namespace), then the lock on Name.LockFile, which also finds
  // an instance the first check cannot see (one without a session bus, one of another session
  // sharing the same folder).
  // Null: another instance runs. When the first check found it, it has been asked to come
  // forward (its OnActivate runs) before this returns; this process should then end.
  // Otherwise the claim, held until it is released: each later start that asks for this
  // instance runs OnActivate on the main thread, from the event loop (modal loops included),
  // never inside this call.
  // Raises Exception when it cannot tell (the lock file cannot be opened).
  virtual std::unique_ptr<TInstanceClaim> ClaimInstance(const TInstanceName& Name,
                                                        std::function<void()> OnActivate) = 0;
};

// Installs the backend (replacing and releasing any earlier one). Forms must not outlive it.
void SetBackend(std::unique_ptr<TBackend> Backend);
// The installed backend; raises Exception when none is installed.
TBackend& Backend();
bool HasBackend();
