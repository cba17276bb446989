// Forms, the application object and the screen.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Backend.h"
#include "platform/forms/Controls.h"

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
// Where a form goes when it is shown: where Left and Top say (poDesigned, and the default
// positions, which the window system does not offer here), or centred on the screen
// (poScreenCenter, poDesktopCenter) or on the main form (poMainFormCenter, poOwnerFormCenter).
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = TSet<TFormStateItem>;

class TPopupMenu;

using TCloseQueryEvent = std::function<void(TComponent* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TComponent* Sender, TCloseAction& Action)>;

// A top-level window. Left and Top are its place on the screen; Width and Height are its
// client area, which is also the size of its framebuffer. A form starts hidden.
class TForm : public TWinControl {
 public:
  // An empty form with no stored definition.
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // Delivers OnCreate unless OldCreateOrder is set (then the constructor of the form's class
  // delivers it itself). The application's CreateForm calls it after the constructor.
  virtual void AfterConstruction();
  void DoCreate();
  bool OldCreateOrder() const { return FOldCreateOrder; }
  void SetOldCreateOrder(bool Value) { FOldCreateOrder = Value; }
  TFormState FormState() const { return FFormState; }
  void SetFormState(TFormState Value) { FFormState = Value; }

  using TControl::Canvas;
  // The form's pixels, Width * Scale by Height * Scale. Made (white) at the first use after a
  // change of size or scale, so a form that is read, sized and released without being drawn
  // allocates none.
  TBitmap& Framebuffer();
  // Device pixels per form pixel along each axis: 1, or more on a high-density screen. The
  // window sets it; a change repaints the whole form at the new scale. Values below 1 count as 1.
  int Scale() const { return FScale; }
  void SetScale(int Value);
  TWindowPeer* Peer() const { return FPeer.get(); }

  // Raises the window and makes it the active form.
  void BringToFront() override;

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // Asks OnCloseQuery; when allowed, delivers OnClose with caHide and carries out the action
  // it leaves: the main form's close ends the application, caHide hides, caFree releases.
  void Close();
  bool CloseQuery();
  // Deletes the form from the next ProcessMessages, outside the handler that asks.
  void Release();

  TWinControl* ActiveControl() const { return FActiveControl; }
  // Gives the control the focus: OnExit of the old one, the focus change to every control of
  // the form, OnEnter of the new one. Null clears the focus.
  void SetActiveControl(TWinControl* Control);
  // The next (or previous) focusable control after Current in tab order.
  void SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop);
  // When set, the form's own KeyDown (OnKeyDown) sees each key before the focused control and
  // the keyboard navigation do; a key it sets to 0 goes no further. For the window's shortcuts.
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }

  // The control whose hint shows at P (client coordinates): the topmost showing control there,
  // or the nearest of its parents, that has ShowHint set and a Hint; null when there is none.
  // The backends show its Hint as the window system's tooltip over its visible area.
  TControl* HintControlAt(TPoint P) const;

  // The menu that opens over the form: on the right button anywhere on it (at the pointer), on
  // the menu key or Shift+F10 (at the focused control's centre, else at the form's top left).
  // The button opens it on its press, or on its release where the window system does so
  // (TBackend::ContextMenuOnRelease), after the control under the pointer got that press or
  // release; the release of a press that opened the menu goes to the menu. Not while a control
  // holds the mouse (a drag). The menu keys go to the menu, not to the focused control. The form
  // forgets a menu that is freed.
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value);

  // The control under the mouse, and the one that has captured it.
  TControl* MouseControl() const { return FMouseControl; }
  TControl* CaptureControl() const { return FCaptureControl; }
  void SetCaptureControl(TControl* Control);
  // From the handler of a press of Button (still held) with the pointer at ScreenPos: hands
  // the pointer to the window system, which moves the window with it until the release (see
  // TWindowPeer::BeginMoveDrag). The press then ends here: the capture is released and no
  // click or release follows it. False, with nothing changed, when the window system cannot
  // do it.
  bool BeginMoveDrag(TMouseButton Button, TPoint ScreenPos);

  // Adds an area of the framebuffer (client coordinates) to what the next paint redraws. Areas
  // far apart stay apart (up to MaxDamagedAreas of them), so that a change at each end of the
  // window does not repaint everything between them.
  static constexpr size_t MaxDamagedAreas = 4;
  void Damage(const TRect& Area);
  // The smallest rectangle holding every damaged area; empty when nothing waits for a paint.
  TRect DamagedArea() const;
  // Paints the damaged areas now and presents them at once. Before the paint begins, each control
  // it will draw is prepared (TControl::PrepareForPaint), back to front; then the areas are
  // painted, and the paint only reads. Called during a paint it does nothing: what was damaged
  // waits for the next paint.
  void PaintDamaged();
  // Paints the form into Target as it would look without LeftOut and what lies within it, for a
  // control that shows what lies under it: Target becomes a copy of the framebuffer, with Area
  // (client coordinates) painted anew. Nothing else changes: not the framebuffer, not the damage,
  // no control's visibility. Outside a paint only (a control calls it from PrepareForPaint);
  // during a paint it raises EInvalidOperation and paints nothing.
  void PaintWithout(const TControl& LeftOut, const TRect& Area, TBitmap& Target);
  // During a paint: the area being painted; else empty.
  const TRect& PaintClip() const { return FPaintClip; }
  bool Painting() const { return FPainting; }
  // What the controls' canvases draw into: the framebuffer, or during PaintWithout its target.
  TBitmap& PaintSurface();
  // A control drew on its canvas outside a paint: present the pixels, and repaint the
  // windowed controls stacked above it that its drawing covered.
  void DrawnOutsidePaint(TControl& Control, const TRect& Area);
  // A control leaves the form: forget it as focus, capture or mouse control.
  void ControlRemoved(TControl& Control);

  // Entry points for the backend: input in client coordinates, window events.
  void WindowMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void WindowMouseMove(TShiftState Shift, int X, int Y);
  void WindowMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void WindowMouseLeave();
  void WindowKeyDown(uint16_t Key, TShiftState Shift);
  void WindowKeyUp(uint16_t Key, TShiftState Shift);
  void WindowCloseRequest();
  void WindowActivated();
  void WindowExposed(const TRect& Area);
  void WindowMoved(int ALeft, int ATop);
  void WindowResized(int AWidth, int AHeight);

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TNotifyEvent OnActivate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void PaintWindow() override;
  void VisibleChanged() override;
  void TextChanged() override;
  virtual void DoClose(TCloseAction& Action);

 private:
  void UpdateCursor();
  // Opens the popup menu at P (client coordinates) when there is one to open.
  void ContextMenuAt(TPoint P);
  bool IsContextMenuKey(uint16_t Key, TShiftState Shift) const;
  // Moves the form to where Position puts it as it is shown.
  void PlaceOnShow();
  void TrackMouseControl(TControl* Hit);
  TControl* InputTarget(TPoint P) const;
  std::vector<TWinControl*> TabList() const;
  template <typename F>
  void Guarded(F&& Body);
  // A control that input is being dispatched to; it turns null when a handler destroys the
  // control, and the dispatch then stops short of it.
  class TDispatchTarget;
  std::vector<TControl**> FDispatchTargets;
  // Prepares the controls that a paint of the damaged areas will draw (PrepareForPaint).
  void PrepareDamagedControls();
  // Paints the tree into Surface (null: the framebuffer) where it meets Area, passing over
  // LeftOut and what lies within it. One at a time: a paint never starts another.
  void PaintInto(TBitmap* Surface, const TRect& Area, const TControl* LeftOut);

  TBitmap FFramebuffer;
  int FScale = 1;
  std::unique_ptr<TWindowPeer> FPeer;
  bool FOldCreateOrder = false;
  TFormState FFormState;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TPosition FPosition = poDesigned;
  TWinControl* FActiveControl = nullptr;
  TControl* FMouseControl = nullptr;
  TControl* FCaptureControl = nullptr;
  std::vector<TRect> FDamage;  // apart from each other, MaxDamagedAreas at most
  TRect FPaintClip;
  bool FPainting = false;
  TBitmap* FPaintSurface = nullptr;     // during PaintWithout: its target
  TCursor FShownCursor = crNone - 100;  // none shown yet
  TShiftState FButtons;                 // the mouse buttons held, for the moves' shift state
  TPopupMenu* FPopupMenu = nullptr;
  bool FKeyPreview = false;
};

class TScreen {
 public:
  TScreen() = default;
  TScreen(const TScreen&) = delete;
  TScreen& operator=(const TScreen&) = delete;

  // The shape for a cursor number: one registered with SetCursors, a standard shape for the
  // built-in numbers, the default arrow for anything else.
  TCursorShape Cursors(TCursor Index) const;
  void SetCursors(TCursor Index, std::shared_ptr<const TCursorImage> Image);

  TForm* ActiveForm() const { return FActiveForm; }
  // After the focus moved to another control of any form (or to none: the form's
  // ActiveControl tells which). The form's window hears of it first (TWindowPeer::FocusChanged).
  TNotifyEvent OnActiveControlChange;
  void SetActiveForm(TForm* Form) { FActiveForm = Form; }
  int FormCount() const { return static_cast<int>(FForms.size()); }
  TForm* Forms(int Index) const { return FForms.at(static_cast<size_t>(Index)); }
  int Width() const;
  int Height() const;

  // Kept by TForm.
  void AddForm(TForm* Form);
  void RemoveForm(TForm* Form);

 private:
  std::map<TCursor, std::shared_ptr<const TCursorImage>> FCursors;
  std::vector<TForm*> FForms;
  TForm* FActiveForm = nullptr;
};

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Makes the calling thread the main thread and routes synchronised calls to the main loop.
  void Initialize();
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }

  // Creates a form owned by the application; the first one becomes the main form.
  template <typename T>
  void CreateForm(T*& Reference) {
    Reference = new T(this);
    if (FMainForm == nullptr) FMainForm = Reference;
    Reference->AfterConstruction();
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and handles events until Terminate.
  void Run();
  // Handles everything pending without waiting: backend events and due timers, synchronised
  // calls, released forms, then paints of every damaged form.
  void ProcessMessages();
  // Paints every damaged form. Also called after each timer tick, so that what one tick changed
  // reaches the screen in one presentation rather than in one per change.
  void PaintDamagedForms();
  // Waits for something to handle (at most TimeoutMs; without a bound when it is WaitForEver)
  // and handles it, then the synchronised calls, released forms and paints; with a TimeoutMs of
  // 0, ProcessMessages.
  static constexpr int WaitForEver = -1;
  void HandleMessage(int TimeoutMs = 50);
  // While the main thread waits for slow work of another thread (WaitServingMainLoop,
  // platform/rtl/Synchronize.h), the loop goes on, with the forms' input held back: paints,
  // timers and synchronised calls only, so that no handler runs inside the one that waits.
  bool InputHeld() const { return FInputHeld > 0; }
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }

  // The application-wide error report: OnException when assigned, else a message box with the
  // error's message (a full stop added when it ends in a letter or digit) and the title.
  void HandleException(const std::exception& E);
  void ShowException(const std::exception& E);
  std::function<void(TComponent* Sender, const std::exception& E)> OnException;

  // A modal message box owned by the active form (MB_ and ID constants of Dialogs.h).
  int MessageBox(const std::string& Text, const std::string& Caption, int Flags);

  // Kept by TForm::Release.
  void ReleaseForm(TForm* Form);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::string FTitle;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  std::vector<TForm*> FReleased;
  int FInputHeld = 0;  // waits in ServeLoopUntil under way
  // The main loop's wait hook: serves the loop until Done or TimeoutMs, with input held back.
  void ServeLoopUntil(const std::function<bool()>& Done, int TimeoutMs);
  // ProcessMessages after the backend's events: synchronised calls, released forms, paints.
  void FinishMessages();
};

// The process's application and screen objects, made before main and released after it (the
// application's forms before the backend).
extern TApplication* Application;
extern TScreen* Screen;

// The form a control lies on, or null.
TForm* GetParentForm(const TControl* Control);
// Opens a web address in the user's browser (no shell in between). False if it failed.
bool OpenURL(const std::string& Url);
