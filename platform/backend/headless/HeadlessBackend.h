// The window system without a display. Forms render into their framebuffers as usual; tests
// read the pixels there, inject mouse and keys, answer the dialogs and move a clock of the
// backend's own to run timers.
//
// Input is delivered at once, in the form's client coordinates. Time stands still unless
// AdvanceTime moves it, or WaitForEvents (Application->Run, HandleMessage) waits for real:
// the clock then moves by the time waited.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Backend.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Menus.h"

class THeadlessBackend;

// What the window system would show for one form.
class THeadlessWindow final : public TWindowPeer {
 public:
  THeadlessWindow(THeadlessBackend& Owner, TForm& Form);
  ~THeadlessWindow() override;

  void SetBounds(const TRect& Value) override { Bounds = Value; }
  void SetCaption(const std::string& Value) override { Caption = Value; }
  void SetVisible(bool Value) override { Visible = Value; }
  void BringToFront() override { ++RaiseCount; }
  void Present(const TRect& Area) override;
  void SetCursor(const TCursorShape& Value) override { Cursor = Value; }
  void SetMouseCapture(bool Value) override { Captured = Value; }
  // No screen to move a window on: the caller shows the move its own way.
  bool BeginMoveDrag(TMouseButton, TPoint) override { return false; }
  // Records the name of each newly focused control ("" for none).
  void FocusChanged(TWinControl* Focused) override;
  // Records each change a control reports to assistive technology, with what the control
  // tells after it (the description is left empty for a child's removal: the child may be on
  // its way out).
  void AccessibleChanged(TControl& Control, TAccessibleChange Change) override;

  TForm& Form;
  TRect Bounds;
  std::string Caption;
  bool Visible = false;
  int RaiseCount = 0;
  TCursorShape Cursor;
  bool Captured = false;
  int PresentCount = 0;
  TRect Presented;  // everything presented since the test last cleared it
  std::vector<std::string> FocusReports;
  struct TAccessibleReport {
    std::string Control;  // its Name
    TAccessibleChange Change;
    TAccessibleDescription Description;
  };
  std::vector<TAccessibleReport> AccessibleReports;

 private:
  THeadlessBackend& FOwner;
};

struct TMessageBoxCall {
  TForm* Owner;
  std::string Text;
  std::string Caption;
  int Flags;
};

class THeadlessBackend final : public TBackend {
 public:
  THeadlessBackend() = default;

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
  bool ContextMenuOnRelease() const override { return MenusOpenOnRelease; }
  bool SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) override;
  bool OpenFolder(const std::string& Path) override;
  TSize ScreenSize() override { return FScreenSize; }
  void SetScreenSize(TSize Value) { FScreenSize = Value; }
  // The window system's check is this backend's own table of live claims by application id:
  // a later claim of the same id asks the running one, whose OnActivate then runs at the next
  // ProcessEvents or WaitForEvents. The lock on the file is the real one (FileLock.h), so an
  // instance in another process is found by it. A claim must not outlive this backend.
  std::unique_ptr<TInstanceClaim> ClaimInstance(const TInstanceName& Name,
                                                std::function<void()> OnActivate) override;

  // The window of a form; raises Exception when the form has none here.
  THeadlessWindow& Window(TForm& Form);

  void MouseMove(TForm& Form, int X, int Y, TShiftState Shift = {});
  void MouseDown(TForm& Form, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = {});
  void MouseUp(TForm& Form, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = {});
  // Move there, press and release the left button.
  void Click(TForm& Form, int X, int Y);
  // The pointer left the window.
  void MouseLeave(TForm& Form);
  void KeyDown(TForm& Form, uint16_t Key, TShiftState Shift = {});
  void KeyUp(TForm& Form, uint16_t Key, TShiftState Shift = {});
  void PressKey(TForm& Form, uint16_t Key, TShiftState Shift = {});
  // The user closes the window with its close box.
  void CloseWindow(TForm& Form);

  // The backend's clock in milliseconds.
  int64_t Now() const { return FNow; }
  // Moves the clock, running each timer as it falls due, in order of due time.
  void AdvanceTime(int Milliseconds);
  int TimerCount() const { return static_cast<int>(FTimers.size()); }

  // Answers the save dialog: set the dialog's FileName and return true to confirm. Unset: the
  // user cancels.
  std::function<bool(TSaveDialog& Dialog)> OnSaveDialog;
  int SaveDialogCount = 0;
  // Answers message boxes; unset: IDOK. Every box shown is recorded.
  std::function<int(const TMessageBoxCall& Call)> OnMessageBox;
  std::vector<TMessageBoxCall> MessageBoxes;
  std::vector<std::string> OpenedURLs;

  // The menu shown and not closed since (null when none is, or when it was freed), the form it
  // opened over and where (client coordinates). Showing another menu closes the first.
  TPopupMenu* OpenMenu() const { return FOpenMenu.Get(); }
  TForm* OpenMenuForm() const { return FOpenMenuForm.Get(); }
  TPoint OpenMenuPos;
  int MenuPopupCount = 0;
  // The user closes the open menu without choosing.
  void CloseMenu();
  // The user chooses an item of the open menu by the texts its items show from the menu down (a
  // sub-menu's text, then its item's ...; MenuCaptionText of their captions): the menu closes, then
  // the item's Click runs (an exception it raises goes to the application's error report, as from
  // the event loop). Raises Exception when no menu is open or the path names no visible item
  // without a sub-menu.
  void ChooseMenuItem(const std::vector<std::string>& CaptionPath);
  // Emulates a window system that opens context menus on the release of the right button.
  bool MenusOpenOnRelease = false;

  // Answers the folder chooser: set Folder (which holds the folder it starts in) and return
  // true to choose it. Unset: the user cancels. Every chooser shown is recorded.
  std::function<bool(std::string& Folder)> OnSelectFolder;
  struct TSelectFolderCall {
    TForm* Owner;
    std::string Title;
    std::string Folder;  // where it started
  };
  std::vector<TSelectFolderCall> SelectFolderCalls;
  // The folders opened in the file manager; OpenFolderResult is what OpenFolder answers.
  std::vector<std::string> OpenedFolders;
  bool OpenFolderResult = true;

 private:
  friend class THeadlessWindow;
  struct Timer {
    int Interval;
    int64_t Due;
    std::shared_ptr<std::function<void()>> Tick;
  };
  void RunTimersUntil(int64_t Time);
  void RunActivations();
  class TClaim;

  std::map<TForm*, THeadlessWindow*> FWindows;
  TComponentRef<TPopupMenu> FOpenMenu;
  TComponentRef<TForm> FOpenMenuForm;
  std::map<int, Timer> FTimers;
  std::map<std::string, TClaim*> FClaims;        // by application id
  std::vector<std::string> FPendingActivations;  // the ids of the claims asked since
  int FNextTimerId = 1;
  int64_t FNow = 0;
  TSize FScreenSize{1280, 800};
};

// Installs a new headless backend as the process's backend and returns it. No form may be
// alive then.
THeadlessBackend& InstallHeadlessBackend();
