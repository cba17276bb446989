/*
 * Runs the program's windows: TForm for each top-level window, TScreen for the list of forms and
 * the cursor table, and TApplication for the event loop. The backend delivers window events to the
 * Window* methods. These find the target control by hit-testing or mouse capture and dispatch to
 * it inside Guarded, so a handler's exception goes to Application->HandleException. Changes only
 * record damage rectangles on the form. The application's loop waits for events, then runs
 * FinishMessages: pending synchronised calls first, then deletion of released forms, then
 * PaintDamaged on every form, which paints controls back to front into the framebuffer and
 * presents the result once. A form needs the backend to exist at construction, and pointers to
 * controls that are being dispatched to are cleared if those controls are destroyed midway.
 */
#include "platform/forms/Forms.h"

#include "platform/classes/Published.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Synchronize.h"

// The process-wide objects, in the order they must go at exit: the application (with its
// forms and their windows) first, then the screen, then the backend the windows belonged to.
namespace {
std::unique_ptr<TBackend> gBackend;
TScreen gScreen;
TApplication gApplication(nullptr);
}  // namespace

TApplication* Application = &gApplication;
TScreen* Screen = &gScreen;

// Replacing the backend destroys the previous one; passing null makes HasBackend false.
void SetBackend(std::unique_ptr<TBackend> Backend) {
  gBackend = std::move(Backend);
}

TBackend& Backend() {
  if (!gBackend) throw Exception("No window backend is installed");
  return *gBackend;
}

bool HasBackend() {
  return gBackend != nullptr;
}

// Climbs to the topmost parent. It gives null when that is not a form or when Control is null.
TForm* GetParentForm(const TControl* Control) {
  const TControl* top = Control;
  while (top != nullptr && top->Parent() != nullptr) top = top->Parent();
  return dynamic_cast<TForm*>(const_cast<TControl*>(top));
}

bool OpenURL(const std::string& Url) {
  return Backend().OpenURL(Url);
}

namespace {

// A control counts as within itself; a null Control is within nothing.
bool IsWithin(const TControl* Control, const TControl* Ancestor) {
  for (const TControl* c = Control; c != nullptr; c = c->Parent())
    if (c == Ancestor) return true;
  return false;
}

// Controls in painting order: a parent, its graphic children, then its windowed children.
void CollectPaintOrder(TControl* Control, std::vector<TControl*>& Out) {
  // Depth first: a form holding a button (windowed) and a label (graphic) gives form, label,
  // button. Tab order and focus broadcasting use the same order.
  Out.push_back(Control);
  auto* w = dynamic_cast<TWinControl*>(Control);
  if (w == nullptr) return;
  for (bool windowed : {false, true})
    for (int i = 0; i < w->ControlCount(); ++i)
      if (w->Controls(i)->IsWindowed() == windowed) CollectPaintOrder(w->Controls(i), Out);
}

// Paints Control and what lies within it where it meets Area, back to front, passing over
// LeftOut and what lies within it.
void PaintTree(TControl* Control, const TRect& Area, const TControl* LeftOut = nullptr) {
  if (Control == LeftOut || !Control->Showing()) return;
  // The whole subtree is skipped when the control's visible rectangle misses Area.
  if (IntersectRect(Control->VisibleRect(), Area).IsEmpty()) return;
  Control->PaintHandler();
  auto* w = dynamic_cast<TWinControl*>(Control);
  if (w == nullptr) return;
  // A copy: a paint handler may add or remove controls.
  std::vector<TControl*> children;
  for (int i = 0; i < w->ControlCount(); ++i) children.push_back(w->Controls(i));
  for (bool windowed : {false, true})
    for (TControl* c : children)
      if (c->IsWindowed() == windowed && c->Parent() == w) PaintTree(c, Area, LeftOut);
}

}  // namespace

// ---- form ----

class TForm::TDispatchTarget {
 public:
  // Registers the address of the held pointer, so that ControlRemoved can null it if the control
  // is destroyed while an event is being dispatched to it; the destructor unregisters it.
  TDispatchTarget(TForm& Form, TControl* Control) : FForm(Form), FControl(Control) {
    FForm.FDispatchTargets.push_back(&FControl);
  }
  ~TDispatchTarget() { std::erase(FForm.FDispatchTargets, &FControl); }
  TDispatchTarget(const TDispatchTarget&) = delete;
  TDispatchTarget& operator=(const TDispatchTarget&) = delete;
  TControl* Get() const { return FControl; }

 private:
  TForm& FForm;
  TControl* FControl;
};

// Runs an event body so that an exception reaches the application's error report instead of the
// backend's event loop.
template <typename F>
void TForm::Guarded(F&& Body) {
  try {
    Body();
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

// Backend() throws when no backend is installed, so forms need one. The window starts hidden at
// 320 by 240, and the whole client area is damaged so that the first paint covers it.
TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  FVisible = false;
  FWidth = 320;
  FHeight = 240;
  FPeer = Backend().CreateWindow(*this);
  FPeer->SetBounds(BoundsRect());
  Screen->AddForm(this);
  Damage(ClientRect());
}

// An exception from OnDestroy is reported and does not stop the teardown.
TForm::~TForm() {
  try {
    if (OnDestroy) OnDestroy(this);
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
  // The components go while the form is still whole, so they may still reach it.
  Destroying();
  DestroyComponents();
  // These are cleared after the components go, because destroying them may have reset these
  // pointers through ControlRemoved.
  FActiveControl = nullptr;
  FMouseControl = nullptr;
  FCaptureControl = nullptr;
  Screen->RemoveForm(this);
  // The window goes last, after the form has left the screen's list.
  FPeer.reset();
}

void TForm::AfterConstruction() {
  // With OldCreateOrder set, OnCreate is not fired here.
  if (!FOldCreateOrder) DoCreate();
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Negative sizes become 0.
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) {
    // Moving the window changes none of its pixels.
    FLeft = ALeft;
    FTop = ATop;
  } else {
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    Damage(ClientRect());
  }
  // The window is told the bounds either way, so a moved form's peer follows it.
  if (FPeer) FPeer->SetBounds(BoundsRect());
}

TBitmap& TForm::Framebuffer() {
  // Resized lazily to size times scale: 320 by 240 at scale 2 gives 640 by 480.
  if (FFramebuffer.Width() != FWidth * FScale || FFramebuffer.Height() != FHeight * FScale)
    FFramebuffer.SetSize(FWidth * FScale, FHeight * FScale);
  return FFramebuffer;
}

void TForm::SetScale(int Value) {
  // Scales below 1 become 1. A new scale damages everything, since every pixel of the framebuffer
  // changes.
  Value = std::max(Value, 1);
  if (Value == FScale) return;
  FScale = Value;
  Damage(ClientRect());
}

void TForm::BringToFront() {
  if (FPeer) FPeer->BringToFront();
  Screen->SetActiveForm(this);
}

void TForm::VisibleChanged() {
  // The form is placed before the window is shown, so it appears where it belongs.
  if (Visible()) PlaceOnShow();
  if (FPeer) FPeer->SetVisible(Visible());
  if (Visible()) {
    Screen->SetActiveForm(this);
    Damage(ClientRect());
    if (OnShow) OnShow(this);
  } else {
    // Hiding the active form leaves no active form rather than picking another.
    if (Screen->ActiveForm() == this) Screen->SetActiveForm(nullptr);
    if (OnHide) OnHide(this);
  }
}

void TForm::PlaceOnShow() {
  // Both screen and desktop centring use the screen's size.
  TRect area{0, 0, Screen->Width(), Screen->Height()};
  switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
      break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      TForm* main = Application->MainForm();
      // Both owner and main-form centring centre on the main form. With no main form, or when this
      // is the main form, they fall back to the screen.
      if (main != nullptr && main != this) area = main->BoundsRect();
      break;
    }
    default:
      return;
  }
  // Without a backend the screen's size is 0, so the form is not moved.
  if (area.IsEmpty()) return;
  // On a 1920 by 1080 screen, a 320 by 240 form goes to left 800, top 420.
  SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2,
            Width(), Height());
}

bool TForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  return can_close;
}

void TForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TForm::Close() {
  if (!CloseQuery()) return;
  // Closing hides by default. OnClose may change the action, and caNone cancels.
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // For the main form, any action other than caNone ends the application.
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else if (action == caHide || action == caMinimize) {
    Hide();
  } else if (action == caFree) {
    // caFree does not delete at once: the form is deleted on a later pass of FinishMessages.
    Release();
  }
}

void TForm::Release() {
  Application->ReleaseForm(this);
}

void TForm::SetActiveControl(TWinControl* Control) {
  if (Control == FActiveControl) return;
  TWinControl* old = FActiveControl;
  // The field changes before DoExit runs, so the exit handler already sees the new control.
  FActiveControl = Control;
  if (old != nullptr) old->DoExit();
  std::vector<TControl*> all;
  CollectPaintOrder(this, all);
  // Every control in the form, not just the two involved, hears of the change.
  for (TControl* c : all) c->FocusChanged(Control);
  if (FPeer) FPeer->FocusChanged(Control);
  if (Screen->OnActiveControlChange) Screen->OnActiveControlChange(this);
  if (Control != nullptr) Control->DoEnter();
}

TControl* TForm::HintControlAt(TPoint P) const {
  if (!ClientRect().Contains(P)) return nullptr;
  const TControl* hit = ControlAtPos(P);
  if (hit == nullptr) hit = this;
  for (const TControl* c = hit; c != nullptr; c = c->Parent())
    if (c->ShowHint() && !c->Hint().empty()) return const_cast<TControl*>(c);
  return nullptr;
}

std::vector<TWinControl*> TForm::TabList() const {
  std::vector<TControl*> all;
  CollectPaintOrder(const_cast<TForm*>(this), all);
  std::vector<TWinControl*> out;
  for (TControl* c : all)
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w != this) out.push_back(w);
  return out;
}

void TForm::SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop) {
  std::vector<TWinControl*> list = TabList();
  std::erase_if(list, [&](TWinControl* w) {
    // Current stays in the list even when it cannot take focus, so that its place can still be
    // found.
    return w != Current && (!w->CanFocus() || (CheckTabStop && !w->TabStop()));
  });
  if (list.empty()) return;
  auto it = std::find(list.begin(), list.end(), Current);
  // With Current missing (null, say), going forward starts from the last item so that the first
  // comes next, and going back starts from the first so that the last comes next.
  size_t i = it == list.end() ? (GoForward ? list.size() - 1 : 0) : it - list.begin();
  // Wraps around: in [A, B, C], forward from C gives A.
  i = GoForward ? (i + 1) % list.size() : (i + list.size() - 1) % list.size();
  // When Current is the only item left, nothing changes.
  if (list[i] != Current) SetActiveControl(list[i]);
}

void TForm::SetCaptureControl(TControl* Control) {
  if (FCaptureControl == Control) return;
  FCaptureControl = Control;
  if (FPeer) FPeer->SetMouseCapture(Control != nullptr);
}

bool TForm::BeginMoveDrag(TMouseButton Button, TPoint ScreenPos) {
  // The backend takes over the drag, so no release of the button will reach the form.
  // Pressed-button state and click flags are cleared here so that no control stays pressed.
  if (!FPeer || !FPeer->BeginMoveDrag(Button, ScreenPos)) return false;
  FButtons.Exclude(ButtonShift(Button));
  for (TControl* c : {FCaptureControl, FMouseControl}) {
    if (c == nullptr) continue;
    TControlState state = c->ControlState();
    state.Exclude(csLButtonDown);
    state.Exclude(csClicked);
    c->SetControlState(state);
  }
  SetCaptureControl(nullptr);
  return true;
}

void TForm::ControlRemoved(TControl& Control) {
  // Dispatch pointers are nulled only for a control being destroyed; one that is merely moved is
  // still a live object.
  if (Control.ComponentState().Contains(csDestroying))
    for (TControl** target : FDispatchTargets)
      if (IsWithin(*target, &Control)) *target = nullptr;
  if (IsWithin(FCaptureControl, &Control)) SetCaptureControl(nullptr);
  if (IsWithin(FMouseControl, &Control)) FMouseControl = nullptr;
  if (IsWithin(FActiveControl, &Control)) {
    if (Control.ComponentState().Contains(csDestroying)) {
      // A dying control is dropped without SetActiveControl, so it gets no DoExit and no focus
      // notices.
      FActiveControl = nullptr;
    } else {
      SetActiveControl(nullptr);
    }
  }
}

namespace {

int64_t AreaOf(const TRect& R) {
  // 64 bits, so that large rectangles cannot overflow the product.
  return R.IsEmpty() ? 0 : int64_t{R.Width()} * R.Height();
}

}  // namespace

// Keeps the damage as a short list of rectangles. Adding 10,0,20,10 to 0,0,10,10 merges them,
// since a union of area 200 costs no more than 100 + 100. Adding 50,50,60,60 instead keeps two
// rectangles, since 3600 is more than 200.
void TForm::Damage(const TRect& Area) {
  TRect area = IntersectRect(Area, ClientRect());
  if (area.IsEmpty()) return;
  // An area joins another that it overlaps (nothing is painted twice), or when one rectangle
  // holding both costs no more pixels than the two.
  for (auto it = FDamage.begin(); it != FDamage.end();) {
    const TRect both = UnionRect(*it, area);
    if (!IntersectRect(*it, area).IsEmpty() || AreaOf(both) <= AreaOf(*it) + AreaOf(area)) {
      area = both;
      FDamage.erase(it);
      it = FDamage.begin();  // the larger area may now reach others
    } else {
      ++it;
    }
  }
  if (FDamage.size() < MaxDamagedAreas) {
    FDamage.push_back(area);
    return;
  }
  // No room for one more: it joins the area that grows least by it.
  auto growth = [&](const TRect& R) { return AreaOf(UnionRect(R, area)) - AreaOf(R); };
  // At the cap, the new area joins the rectangle it enlarges least. The merged rectangle goes
  // through Damage again, and since one rectangle was removed there is room to store it.
  auto least =
      std::min_element(FDamage.begin(), FDamage.end(),
                       [&](const TRect& A, const TRect& B) { return growth(A) < growth(B); });
  const TRect joined = UnionRect(*least, area);
  FDamage.erase(least);
  Damage(joined);  // it may now overlap others
}

// One rectangle covering every damaged area.
TRect TForm::DamagedArea() const {
  TRect all;
  for (const TRect& r : FDamage) all = UnionRect(all, r);
  return all;
}

void TForm::PaintDamaged() {
  // A paint never starts another: what is damaged meanwhile waits for the next one.
  if (FPainting) return;
  PrepareDamagedControls();
  // The list is taken and emptied before painting, so damage recorded during the paint is kept for
  // the next round.
  const std::vector<TRect> damage = std::exchange(FDamage, {});
  TRect painted;
  for (const TRect& damaged : damage) {
    const TRect area = IntersectRect(damaged, ClientRect());  // the form may have shrunk since
    if (area.IsEmpty()) continue;
    PaintInto(nullptr, area, nullptr);
    painted = UnionRect(painted, area);
  }
  // One presentation for all of them: what changed together shows together.
  if (FPeer && !painted.IsEmpty()) FPeer->Present(painted);
}

void TForm::PrepareDamagedControls() {
  // The controls that PaintTree will reach: showing, within a damaged area. Back to front, so
  // that a control prepared later sees the ones behind it as they will be painted.
  if (FDamage.empty()) return;
  // Preparation also runs when a damaged rectangle has shrunk away; clipping to the client area
  // keeps those from matching.
  std::vector<TControl*> order;
  CollectPaintOrder(this, order);
  for (TControl* c : order) {
    if (!c->Showing()) continue;
    const TRect visible = c->VisibleRect();
    const bool damaged = std::any_of(FDamage.begin(), FDamage.end(), [&](const TRect& R) {
      return !IntersectRect(IntersectRect(R, ClientRect()), visible).IsEmpty();
    });
    if (damaged) c->PrepareForPaint();
  }
}

void TForm::PaintInto(TBitmap* Surface, const TRect& Area, const TControl* LeftOut) {
  // What the controls' canvases draw into and where, for this paint only.
  class TPaintState {
   public:
    // The state is set for the length of one paint, and the destructor resets it even when
    // painting throws.
    TPaintState(TForm& Form, TBitmap* Surface, const TRect& Clip) : FForm(Form) {
      FForm.FPaintSurface = Surface;
      FForm.FPaintClip = Clip;
      FForm.FPainting = true;
    }
    ~TPaintState() {
      FForm.FPaintSurface = nullptr;
      FForm.FPaintClip = {};
      FForm.FPainting = false;
    }
    TPaintState(const TPaintState&) = delete;
    TPaintState& operator=(const TPaintState&) = delete;

   private:
    TForm& FForm;
  };
  const TPaintState state(*this, Surface, Area);
  PaintTree(this, Area, LeftOut);
}

void TForm::PaintWithout(const TControl& LeftOut, const TRect& Area, TBitmap& Target) {
  // An off-screen paint during a paint would overwrite the surface and clip in use and then reset
  // them.
  if (FPainting) throw EInvalidOperation("A form cannot paint off screen during its paint");
  // The target starts as a copy of the framebuffer; only Area is then repainted into it without
  // LeftOut, so the framebuffer is left as it was.
  Target.Assign(Framebuffer());
  const TRect area = IntersectRect(Area, ClientRect());
  if (area.IsEmpty()) return;
  PaintInto(&Target, area, &LeftOut);
}

TBitmap& TForm::PaintSurface() {
  // Outside PaintWithout, controls draw straight into the framebuffer.
  return FPaintSurface != nullptr ? *FPaintSurface : Framebuffer();
}

void TForm::DrawnOutsidePaint(TControl& Control, const TRect& Area) {
  // The drawing is shown at once, without waiting for the next paint round.
  if (FPeer) FPeer->Present(Area);
  // Windowed controls stacked above the drawing keep their pixels: repaint them where it
  // covered them.
  std::vector<TControl*> order;
  CollectPaintOrder(this, order);
  auto it = std::find(order.begin(), order.end(), &Control);
  if (it == order.end()) return;
  // Only the windowed controls that come after Control in painting order, which are drawn over it,
  // are damaged.
  for (++it; it != order.end(); ++it) {
    if (!(*it)->IsWindowed() || !(*it)->Showing()) continue;
    Damage(IntersectRect((*it)->VisibleRect(), Area));
  }
}

void TForm::TextChanged() {
  if (FPeer) FPeer->SetCaption(Caption());
}

void TForm::PaintWindow() {
  if (OnPaint) OnPaint(this);
}

TControl* TForm::InputTarget(TPoint P) const {
  // Points outside the client area have no target.
  if (!ClientRect().Contains(P)) return nullptr;
  TControl* hit = ControlAtPos(P);
  if (hit == nullptr) return const_cast<TForm*>(this);
  return hit->EffectivelyEnabled() ? hit : nullptr;  // a disabled windowed control swallows it
}

void TForm::TrackMouseControl(TControl* Hit) {
  if (Hit == FMouseControl) return;
  // While the mouse is captured only the capturing control hears of crossings, its own.
  TControl* old = FMouseControl;
  TControl* capture = FCaptureControl;
  FMouseControl = Hit;
  // Under capture, only the capturing control hears of crossings. With capture held by B and the
  // mouse moving from B to C, B gets MouseLeave and C gets no MouseEnter.
  if (old != nullptr && (capture == nullptr || old == capture)) old->MouseLeave();
  // The comparison with FMouseControl catches a MouseLeave handler that changed or cleared it;
  // then no MouseEnter is sent.
  if (Hit != nullptr && Hit == FMouseControl && (capture == nullptr || Hit == capture))
    Hit->MouseEnter();
}

void TForm::UpdateCursor() {
  const TControl* c = FCaptureControl != nullptr ? FCaptureControl : FMouseControl;
  TCursor cursor = crDefault;
  // The capturing control comes first, and the first non-default cursor found going up through the
  // parents is used. When all are default, crDefault is shown.
  for (; c != nullptr && cursor == crDefault; c = c->Parent()) cursor = c->Cursor();
  // The peer hears only of changes.
  if (cursor == FShownCursor) return;
  FShownCursor = cursor;
  if (FPeer) FPeer->SetCursor(Screen->Cursors(cursor));
}

namespace {

TShiftState WithButtons(TShiftState Shift, TShiftState Buttons) {
  // Adds the buttons the form has tracked and never removes any that Shift already holds.
  for (TShiftStateItem b : {ssLeft, ssRight, ssMiddle})
    if (Buttons.Contains(b)) Shift.Include(b);
  return Shift;
}

}  // namespace

// Moves are not stopped by InputHeld, so hover tracking and cursors keep up during a held loop.
void TForm::WindowMouseMove(TShiftState Shift, int X, int Y) {
  Guarded([&] {
    const TDispatchTarget hit(*this, InputTarget({X, Y}));
    TrackMouseControl(hit.Get());
    const TDispatchTarget target(*this, FCaptureControl != nullptr ? FCaptureControl : hit.Get());
    if (TControl* t = target.Get()) {
      const TPoint o = t->FormOffset();
      t->MouseMove(WithButtons(Shift, FButtons), X - o.X, Y - o.Y);
    }
    UpdateCursor();
  });
}

void TForm::WindowMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Application->InputHeld()) return;
  Guarded([&] {
    // The button is recorded before dispatch, so handlers see it as pressed.
    FButtons.Include(ButtonShift(Button));
    const TDispatchTarget hit(*this, InputTarget({X, Y}));
    TrackMouseControl(hit.Get());
    const TDispatchTarget target(*this, FCaptureControl != nullptr ? FCaptureControl : hit.Get());
    TControl* t = target.Get();
    if (t == nullptr) return;
    const bool double_click =
        Shift.Contains(ssDouble) && t->ControlStyle().Contains(csDoubleClicks);
    // A double click counts only for controls with csDoubleClicks; for others it arrives as a
    // plain press.
    if (!double_click) Shift.Exclude(ssDouble);
    if (Button == mbLeft) {
      if (t->ControlStyle().Contains(csCaptureMouse)) SetCaptureControl(t);
      TControlState state = t->ControlState();
      state.Include(csLButtonDown);
      if (t->ControlStyle().Contains(csClickEvents)) state.Include(csClicked);
      t->SetControlState(state);
    }
    const TPoint o = t->FormOffset();
    // DblClick runs before MouseDown for the same press.
    if (double_click && Button == mbLeft && t->ControlStyle().Contains(csClickEvents))
      t->DblClick();
    // A handler may have destroyed it.
    if (target.Get() != nullptr)
      t->MouseDown(Button, WithButtons(Shift, FButtons), X - o.X, Y - o.Y);
    UpdateCursor();
  });
  // The context menu opens on press or on release, as the backend says. It opens outside Guarded,
  // since ContextMenuAt guards itself.
  if (Button == mbRight && HasBackend() && !Backend().ContextMenuOnRelease()) ContextMenuAt({X, Y});
}

void TForm::WindowMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Application->InputHeld()) return;
  Guarded([&] {
    FButtons.Exclude(ButtonShift(Button));
    const TDispatchTarget hit(*this, InputTarget({X, Y}));
    // The target is taken before TrackMouseControl, so a capturing control gets the release even
    // when the pointer is elsewhere.
    const TDispatchTarget target(*this, FCaptureControl != nullptr ? FCaptureControl : hit.Get());
    TrackMouseControl(hit.Get());
    TControl* t = target.Get();
    if (t == nullptr) return;
    const TPoint local{X - t->FormOffset().X, Y - t->FormOffset().Y};
    if (Button == mbLeft) {
      // Capture is released before Click, so a click handler that opens a dialog does not hold the
      // mouse.
      if (FCaptureControl == t && t->ControlStyle().Contains(csCaptureMouse))
        SetCaptureControl(nullptr);
      TControlState state = t->ControlState();
      const bool clicked = state.Contains(csClicked);
      state.Exclude(csClicked);
      state.Exclude(csLButtonDown);
      t->SetControlState(state);
      // A click needs the press and the release on the same control, with the release inside its
      // client area.
      if (clicked && t->ClientRect().Contains(local)) t->Click();
    }
    // The click's handler may have destroyed it.
    if (target.Get() != nullptr) t->MouseUp(Button, WithButtons(Shift, FButtons), local.X, local.Y);
    UpdateCursor();
  });
  if (Button == mbRight && HasBackend() && Backend().ContextMenuOnRelease()) ContextMenuAt({X, Y});
}

void TForm::WindowMouseLeave() {
  Guarded([&] {
    // While the mouse is captured, the captured control stays the mouse control after the pointer
    // leaves the window.
    if (FCaptureControl == nullptr) TrackMouseControl(nullptr);
  });
}

void TForm::WindowKeyDown(uint16_t Key, TShiftState Shift) {
  if (Application->InputHeld()) return;
  Guarded([&] {
    if (FPopupMenu != nullptr && IsContextMenuKey(Key, Shift)) {
      TPoint at{0, 0};
      // The menu opens at the middle of the focused control, or at the form's origin when there is
      // none.
      if (FActiveControl != nullptr && FActiveControl != this) {
        const TPoint o = FActiveControl->FormOffset();
        at = {o.X + FActiveControl->Width() / 2, o.Y + FActiveControl->Height() / 2};
      }
      ContextMenuAt(at);
      return;
    }
    TWinControl* target = FActiveControl != nullptr ? FActiveControl : this;
    if (FKeyPreview && target != this) {
      // With KeyPreview, the form sees the key first; a handler that sets Key to 0 stops it.
      TWinControl::KeyDown(Key, Shift);
      if (Key == 0) return;
    }
    const int wants = target->DialogCode();
    // Tab moves focus unless the control wants Tab or Ctrl is held; Shift moves backwards.
    if (Key == VK_TAB && !(wants & dlgcWantTab) && !Shift.Contains(ssCtrl)) {
      SelectNext(FActiveControl, !Shift.Contains(ssShift), true);
      return;
    }
    const bool arrow = Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
    // Arrows move focus without checking TabStop: right and down go forward, left and up go back.
    if (arrow && target != this && !(wants & dlgcWantArrows)) {
      SelectNext(FActiveControl, Key == VK_RIGHT || Key == VK_DOWN, false);
      return;
    }
    target->KeyDown(Key, Shift);
  });
}

bool TForm::IsContextMenuKey(uint16_t Key, TShiftState Shift) const {
  const bool ctrl_or_alt = Shift.Contains(ssCtrl) || Shift.Contains(ssAlt);
  // The menu key counts unless Ctrl or Alt is held; Shift+F10 counts under the same condition.
  if (Key == VK_APPS) return !ctrl_or_alt;
  return Key == VK_F10 && Shift.Contains(ssShift) && !ctrl_or_alt;
}

void TForm::SetPopupMenu(TPopupMenu* Value) {
  if (Value == FPopupMenu) return;
  if (FPopupMenu != nullptr) RemoveFreeNotification(FPopupMenu);
  FPopupMenu = Value;
  // The free notification lets Notification clear the pointer when the menu is destroyed.
  if (FPopupMenu != nullptr) FreeNotification(FPopupMenu);
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent != nullptr && AComponent == FPopupMenu)
    FPopupMenu = nullptr;
  TWinControl::Notification(AComponent, Operation);
}

void TForm::ContextMenuAt(TPoint P) {
  Guarded([&] {
    // Not during a drag of a control that holds the pointer.
    if (FPopupMenu == nullptr || FCaptureControl != nullptr || !ClientRect().Contains(P)) return;
    // The menu takes the pointer: a release of the right button goes to it, not to the form.
    FButtons.Exclude(ssRight);
    FPopupMenu->Popup(*this, P);
  });
}

void TForm::WindowKeyUp(uint16_t Key, TShiftState Shift) {
  if (Application->InputHeld()) return;
  Guarded([&] {
    TWinControl* target = FActiveControl != nullptr ? FActiveControl : this;
    target->KeyUp(Key, Shift);
  });
}

void TForm::WindowCloseRequest() {
  if (Application->InputHeld()) return;
  Guarded([&] { Close(); });
}

void TForm::WindowActivated() {
  Guarded([&] {
    Screen->SetActiveForm(this);
    if (OnActivate) OnActivate(this);
  });
}

void TForm::WindowExposed(const TRect& Area) {
  Damage(Area);
}

// A move reported by the window goes through SetBounds, which only moves the form and damages
// nothing.
void TForm::WindowMoved(int ALeft, int ATop) {
  Guarded([&] { SetBounds(ALeft, ATop, Width(), Height()); });
}

void TForm::WindowResized(int AWidth, int AHeight) {
  Guarded([&] { SetBounds(Left(), Top(), AWidth, AHeight); });
}

// ---- screen ----

TCursorShape TScreen::Cursors(TCursor Index) const {
  // A picture set for a number replaces its standard shape, with "default" as the name kept beside
  // it.
  if (auto it = FCursors.find(Index); it != FCursors.end()) return {"default", it->second};
  static const std::map<TCursor, const char*> ShapeNames = {{crNone, "none"},
                                                            {crArrow, "default"},
                                                            {crCross, "crosshair"},
                                                            {crIBeam, "text"},
                                                            {crSizeNESW, "nesw-resize"},
                                                            {crSizeNS, "ns-resize"},
                                                            {crSizeNWSE, "nwse-resize"},
                                                            {crSizeWE, "ew-resize"},
                                                            {crUpArrow, "default"},
                                                            {crHourGlass, "wait"},
                                                            {crDrag, "grabbing"},
                                                            {crNoDrop, "no-drop"},
                                                            {crHSplit, "col-resize"},
                                                            {crVSplit, "row-resize"},
                                                            {crMultiDrag, "grabbing"},
                                                            {crSQLWait, "progress"},
                                                            {crNo, "not-allowed"},
                                                            {crAppStart, "progress"},
                                                            {crHelp, "help"},
                                                            {crHandPoint, "pointer"},
                                                            {crSizeAll, "move"}};
  if (auto it = ShapeNames.find(Index); it != ShapeNames.end()) return {it->second, nullptr};
  // crDefault and any other number with neither a picture nor a name give the default-constructed
  // shape, "default".
  return {};
}

void TScreen::SetCursors(TCursor Index, std::shared_ptr<const TCursorImage> Image) {
  // Passing null removes the picture, and the number shows its standard shape again.
  if (Image) {
    FCursors[Index] = std::move(Image);
  } else {
    FCursors.erase(Index);
  }
}

int TScreen::Width() const {
  // Without a backend the screen measures 0 by 0.
  return HasBackend() ? Backend().ScreenSize().cx : 0;
}
int TScreen::Height() const {
  return HasBackend() ? Backend().ScreenSize().cy : 0;
}

void TScreen::AddForm(TForm* Form) {
  FForms.push_back(Form);
}

void TScreen::RemoveForm(TForm* Form) {
  std::erase(FForms, Form);
  // Removing the active form leaves none active.
  if (FActiveForm == Form) FActiveForm = nullptr;
}

// ---- application ----

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() {
  // The forms the application owns go here, before the screen and the backend, as the order of the
  // globals requires.
  Destroying();
  DestroyComponents();
}

void TApplication::Initialize() {
  SetMainThread();
  FTerminated = false;
  // Waits made from the main thread, such as for synchronised calls, run ServeLoopUntil, so
  // windows keep painting and ticking meanwhile.
  SetMainLoopWaitHook([this](const std::function<bool()>& Done, int TimeoutMs) {
    ServeLoopUntil(Done, TimeoutMs);
  });
}

void TApplication::ServeLoopUntil(const std::function<bool()>& Done, int TimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  struct THold {
    int& Held;
    // FInputHeld counts nested waits. While it is above 0, presses, releases, keys and close
    // requests are dropped.
    explicit THold(int& H) : Held(++H) {}
    ~THold() { --Held; }
  } hold(FInputHeld);
  while (!Done()) {
    // Rounded up, so that 0.4 ms left counts as 1 ms and not as the end. A 120 ms wait runs slices
    // of about 50, 50 and 20.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return;
    // The one who makes Done true wakes the loop; the slice only bounds a missed wake-up.
    const int slice = static_cast<int>(std::min<decltype(left)>(left, 50));
    if (HasBackend())
      HandleMessage(slice);
    else
      CheckSynchronize(slice);
  }
}

void TApplication::Run() {
  // Run returns once Terminate sets FTerminated, for example when the main form closes.
  if (FMainForm != nullptr) FMainForm->Show();
  // Sleeps until an event, a timer or a synchronised call comes: an idle window costs nothing.
  while (!FTerminated) HandleMessage(WaitForEver);
}

void TApplication::ProcessMessages() {
  if (HasBackend()) Backend().ProcessEvents();
  FinishMessages();
}

void TApplication::FinishMessages() {
  CheckSynchronize(0);
  // Forms are deleted last released first.
  while (!FReleased.empty()) {
    TForm* form = FReleased.back();
    FReleased.pop_back();
    delete form;
  }
  // Painting comes after the deletions, so released forms are never painted.
  PaintDamagedForms();
}

void TApplication::PaintDamagedForms() {
  // A copy: painting may create or release forms.
  std::vector<TForm*> forms;
  for (int i = 0; i < Screen->FormCount(); ++i) forms.push_back(Screen->Forms(i));
  for (TForm* form : forms) {
    try {
      form->PaintDamaged();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
}

void TApplication::HandleMessage(int TimeoutMs) {
  Backend().WaitForEvents(TimeoutMs);
  // What the wait handled is all a wake-up brings as a rule: no second look for more, which
  // would cost an idle window a round of the event loop at each timer tick. Whatever else is
  // ready ends the next wait at once.
  if (TimeoutMs == 0) {
    ProcessMessages();
    return;
  }
  FinishMessages();
}

void TApplication::HandleException(const std::exception& E) {
  if (OnException) {
    OnException(this, E);
  } else {
    ShowException(E);
  }
}

void TApplication::ShowException(const std::exception& E) {
  std::string message = E.what();
  // A period is added when the last byte sorts after '.': "Disk full" becomes "Disk full.", while
  // a text ending in '.', '!' or a space is left alone.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  MessageBox(message, FTitle, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, int Flags) {
  return Backend().MessageBox(Screen->ActiveForm(), Text, Caption, Flags);
}

void TApplication::ReleaseForm(TForm* Form) {
  // Releasing a form twice queues it once.
  if (std::find(FReleased.begin(), FReleased.end(), Form) != FReleased.end()) return;
  FReleased.push_back(Form);
  FreeNotification(Form);  // in case someone else deletes it first
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) {
    if (AComponent == FMainForm) FMainForm = nullptr;
    // A released form deleted by someone else leaves the queue, so it is not deleted twice.
    std::erase_if(FReleased, [&](TForm* f) { return static_cast<TComponent*>(f) == AComponent; });
  }
  TComponent::Notification(AComponent, Operation);
}

namespace {

// Width and Height are never stored. The client size is stored instead, and Font is an object
// property.
const TClassRegistration<TForm, TWinControl> FormClass("TForm", [](TClassBuilder<TForm>& c) {
  // A form stores its client size; its Left and Top are its place on the screen.
  c.Integer("Width", &TForm::Width, &TForm::SetWidth)
      .NoDefault()
      .Range(0, MaxStoredControlSize)
      .Stored([](TForm&) { return false; });
  c.Integer("Height", &TForm::Height, &TForm::SetHeight)
      .NoDefault()
      .Range(0, MaxStoredControlSize)
      .Stored([](TForm&) { return false; });
  c.Integer("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth)
      .NoDefault()
      .Range(0, MaxStoredControlSize);
  c.Integer("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight)
      .NoDefault()
      .Range(0, MaxStoredControlSize);
  // A form has no parent to take a font from: its own is always stored.
  c.Object("Font", [](TForm& x) -> TFont& { return x.Font(); });
  c.Boolean("ParentFont", &TForm::ParentFont, &TForm::SetParentFont, true).Stored([](TForm&) {
    return false;
  });
  c.Boolean("Visible", &TForm::Visible, &TForm::SetVisible, false);
  c.Enumeration("BorderStyle",
                {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
                &TForm::BorderStyle, &TForm::SetBorderStyle, bsSizeable);
  c.Enumeration("Position",
                {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                 "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"},
                &TForm::Position, &TForm::SetPosition, poDesigned);
  c.Boolean("OldCreateOrder", &TForm::OldCreateOrder, &TForm::SetOldCreateOrder, false);
  c.Event("OnCreate", &TForm::OnCreate);
  c.Event("OnDestroy", &TForm::OnDestroy);
  c.Event("OnShow", &TForm::OnShow);
  c.Event("OnHide", &TForm::OnHide);
  c.Event("OnPaint", &TForm::OnPaint);
  c.Boolean("KeyPreview", &TForm::KeyPreview, &TForm::SetKeyPreview, false);
  c.Event("OnActivate", &TForm::OnActivate);
  c.Event("OnClose", &TForm::OnClose);
  c.Event("OnCloseQuery", &TForm::OnCloseQuery);
});

}  // namespace
