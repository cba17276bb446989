/*
 * Gives controls their behaviour on a form: a canvas over the form's framebuffer, accessibility
 * descriptions, geometry, the parent and child tree, visibility, enabled state, inherited colour
 * and font, and the streamed property tables. Geometry and visibility changes damage the visible
 * area through the form, which paints it later; drawing outside a paint is reported to the form
 * through TControlCanvas::Changed. SetParent goes through InsertControl and RemoveControl, which
 * keep FControls and FParent in step and tell the form and any window peer. Colour and font
 * changes reach children through ParentColorChanged and ParentFontChanged, which act only while
 * the child's Parent flag is set.
 */
#include "platform/forms/Controls.h"

#include <algorithm>

#include "platform/classes/Published.h"
#include "platform/forms/Forms.h"

// ---- canvas ----

TCanvas::TSurface TControlCanvas::Surface() {
  // With no form the empty surface is returned, so the canvas draws nothing.
  TForm* form = FControl.ParentForm();
  if (form == nullptr) return {};
  TRect clip = FControl.VisibleRect();
  // During a paint the clip is narrowed to the form's paint clip, so drawing touches only the
  // damaged part.
  if (form->Painting()) clip = IntersectRect(clip, form->PaintClip());
  // The paint surface is the framebuffer or a copy of it: pixels of the form's scale.
  return {&form->PaintSurface(), FControl.FormOffset(), clip, form->Scale()};
}

void TControlCanvas::Changed(const TRect& Area) {
  TForm* form = FControl.ParentForm();
  // Only drawing done outside a paint is reported to the form, with the area drawn.
  if (form != nullptr && !form->Painting()) form->DrawnOutsidePaint(FControl, Area);
}

// ---- accessibility ----

const char* AccessibleRoleName(TAccessibleRole Role) {
  switch (Role) {
    case arNone:
      return "none";
    case arPanel:
      return "panel";
    case arPushButton:
      return "push button";
    case arSlider:
      return "slider";
    case arLevelBar:
      return "level bar";
    case arLabel:
      return "label";
  }
  // Reached only for a value outside the enumerators listed above.
  return "none";
}

// Shared by the button classes: the caller's states are kept, and Pressed adds asPressed to them.
TAccessibleDescription PushButtonDescription(const std::string& Caption, const std::string& Hint,
                                             TAccessibleStates States, bool Pressed) {
  TAccessibleDescription d;
  d.Role = arPushButton;
  d.Name = AccessibleName(Caption, Hint);
  d.Description = Hint;
  d.States = States;
  if (Pressed) d.States.Include(asPressed);
  d.Actions = {"click"};
  return d;
}

TAccessibleDescription TControl::Accessible() const {
  TAccessibleDescription d;
  d.Name = FCaption;
  d.Description = FHint;
  d.States = AccessibleStates();
  return d;
}

TAccessibleStates TControl::AccessibleStates() const {
  TAccessibleStates states;
  if (EffectivelyEnabled()) states.Include(asEnabled);
  if (Showing()) states.Include(asShowing);
  // Focus states apply only to windowed controls that are not the form itself.
  if (const auto* w = dynamic_cast<const TWinControl*>(this);
      w != nullptr && ParentForm() != this) {
    if (w->TabStop()) states.Include(asFocusable);
    if (w->Focused()) states.Include(asFocused);
  }
  return states;
}

void TControl::AccessibleChanged(TAccessibleChange Change) {
  TForm* form = ParentForm();
  // The form's own changes, and changes on a form without a peer, are not reported.
  if (form != nullptr && form != this && form->Peer() != nullptr)
    form->Peer()->AccessibleChanged(*this, Change);
}

// ---- control ----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // A change made by the user clears FParentFont; one made by ParentFontChanged keeps it because
  // FTakingParentFont is set. Either way, children that still take the parent's font copy the new
  // one.
  FFont.OnChange = [this] {
    if (!FTakingParentFont) FParentFont = false;
    FontChanged();
    if (auto* self = dynamic_cast<TWinControl*>(this))
      for (TControl* c : self->FControls) c->ParentFontChanged();
  };
}

TControl::~TControl() {
  Destroying();  // the form forgets it quietly: no focus change reaches a dying control
  // The lambda captures this, so it is cleared before the control is torn down further.
  FFont.OnChange = nullptr;
  SetParent(nullptr);
}

// Negative sizes become 0, so SetBounds(5, 5, -3, 10) gives a 0 by 10 control. Setting the same
// bounds again returns without damage or events.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  // The old area is damaged before the fields change and the new one after, so both are repainted.
  DamageVisibleArea();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  DamageVisibleArea();
  if (resized) Resize();
  if (FParent != nullptr && FAlign != alNone) FParent->Realign();
}

// Sums the positions of the control and its ancestors below the form. A button at (10, 5) in a
// panel at (20, 30) on a form is at (30, 35).
TPoint TControl::FormOffset() const {
  TPoint p{0, 0};
  for (const TControl* c = this; c != nullptr && dynamic_cast<const TForm*>(c) == nullptr;
       c = c->FParent) {
    p.X += c->FLeft;
    p.Y += c->FTop;
  }
  return p;
}

TRect TControl::VisibleRect() const {
  const TForm* form = ParentForm();
  if (form == nullptr || !Showing()) return {};
  const TPoint o = FormOffset();
  TRect r = Bounds(o.X, o.Y, FWidth, FHeight);
  // Each ancestor's bounds, the form's included, are mapped to form coordinates and cut the
  // rectangle.
  for (const TControl* p = FParent; p != nullptr; p = p->FParent) {
    const TPoint po = p->FormOffset();
    r = IntersectRect(r, Bounds(po.X, po.Y, p->FWidth, p->FHeight));
  }
  return r;
}

TPoint TControl::ClientToScreen(TPoint P) const {
  const TForm* form = ParentForm();
  const TPoint o = FormOffset();
  // Without a form the result is just the form offset.
  const TPoint f = form != nullptr ? TPoint{form->Left(), form->Top()} : TPoint{};
  return {P.X + o.X + f.X, P.Y + o.Y + f.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  const TPoint origin = ClientToScreen({0, 0});
  return {P.X - origin.X, P.Y - origin.Y};
}

void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (FParent != nullptr) FParent->RemoveControl(this);
  // SetParent removes from the old parent before inserting into the new one.
  if (AParent != nullptr) AParent->InsertControl(this);
}

TComponent* TControl::GetParentComponent() const {
  return FParent;
}

void TControl::SetParentComponent(TComponent* Value) {
  if (auto* parent = dynamic_cast<TWinControl*>(Value)) SetParent(parent);
}

TForm* TControl::ParentForm() const {
  return GetParentForm(this);
}

bool TControl::Showing() const {
  // The walk stops true at the first form without reading that form's FVisible. A chain that
  // reaches no form gives false.
  for (const TControl* c = this; c != nullptr; c = c->FParent) {
    if (dynamic_cast<const TForm*>(c) != nullptr) return true;
    if (!c->FVisible) return false;
  }
  return false;
}

void TControl::SetVisible(bool Value) {
  if (FVisible == Value) return;
  // Damage is taken while the area is still visible when hiding, and after it becomes visible when
  // showing; a hidden control's VisibleRect is empty.
  if (!Value) DamageVisibleArea();
  FVisible = Value;
  if (Value) DamageVisibleArea();
  if (!Value)
    if (TForm* form = ParentForm(); form != nullptr && form != this) form->ControlRemoved(*this);
  VisibleChanged();
  AccessibleChanged(acStates);
  if (FParent != nullptr && FAlign != alNone) FParent->Realign();
}

void TControl::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  // Repainting on a change is left to EnabledChanged, whose default invalidates.
  if (!Value)
    if (TForm* form = ParentForm(); form != nullptr && form != this) form->ControlRemoved(*this);
  EnabledChanged();
  AccessibleChanged(acStates);
}

bool TControl::EffectivelyEnabled() const {
  for (const TControl* c = this; c != nullptr; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

void TControl::SetColor(TColor Value) {
  // ParentColor is cleared even when the colour is unchanged.
  FParentColor = false;
  if (FColor == Value) return;
  FColor = Value;
  ColorChanged();
  if (auto* self = dynamic_cast<TWinControl*>(this))
    for (TControl* c : self->FControls) c->ParentColorChanged();
}

void TControl::SetParentColor(bool Value) {
  if (FParentColor == Value) return;
  FParentColor = Value;
  if (Value) ParentColorChanged();
}

// SetColor clears FParentColor, so the flag is set back after copying the parent's colour.
void TControl::ParentColorChanged() {
  if (!FParentColor || FParent == nullptr) return;
  SetColor(FParent->Color());
  FParentColor = true;
}

void TControl::SetParentFont(bool Value) {
  if (FParentFont == Value) return;
  FParentFont = Value;
  if (Value) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || FParent == nullptr) return;
  // Keeps FParentFont set while the parent's font is copied; see the OnChange handler.
  FTakingParentFont = true;
  FFont.Assign(FParent->Font());
  FTakingParentFont = false;
}

void TControl::SetCursor(TCursor Value) {
  FCursor = Value;
}

void TControl::SetCaption(const std::string& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  TextChanged();
  AccessibleChanged(acName);
}

void TControl::SetAlign(TAlign Value) {
  if (FAlign == Value) return;
  FAlign = Value;
  if (FParent != nullptr) FParent->Realign();
}

bool TControl::MouseCapture() const {
  const TForm* form = ParentForm();
  return form != nullptr && form->CaptureControl() == this;
}

void TControl::SetMouseCapture(bool Value) {
  TForm* form = ParentForm();
  if (form == nullptr || MouseCapture() == Value) return;
  // The form holds the capture, so releasing means setting its capture control to null.
  form->SetCaptureControl(Value ? this : nullptr);
}

void TControl::DamageVisibleArea() {
  if (TForm* form = ParentForm()) form->Damage(VisibleRect());
}

void TControl::Invalidate() {
  DamageVisibleArea();
}

void TControl::Update() {
  if (TForm* form = ParentForm()) form->PaintDamaged();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::BringToFront() {
  if (FParent == nullptr) return;
  auto& list = FParent->FControls;
  // The end of the parent's list is the top, as ControlAtPos searches from the back. Tab order
  // uses the same list, so a windowed control also moves to the last tab place.
  list.erase(std::find(list.begin(), list.end(), this));
  list.push_back(this);
  Invalidate();
}

TCanvas& TControl::Canvas() {
  // The canvas is made on first use and kept for the control's life.
  if (!FCanvas) FCanvas = std::make_unique<TControlCanvas>(*this);
  return *FCanvas;
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// ---- windowed control ----

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// Each child's destructor calls SetParent(nullptr), which erases it from FControls, so the loop
// ends when the list is empty.
TWinControl::~TWinControl() {
  // A parent takes its children with it, whoever owns them (they leave their owner).
  while (!FControls.empty()) delete FControls.back();
}

void TWinControl::InsertControl(TControl* AControl) {
  // A control moved straight from another parent leaves that one first.
  if (AControl->FParent != nullptr) AControl->FParent->RemoveControl(AControl);
  FControls.push_back(AControl);
  AControl->FParent = this;
  // The new child takes the parent's font and colour if its Parent flags are set.
  AControl->ParentFontChanged();
  AControl->ParentColorChanged();
  AControl->Invalidate();
  if (AControl->FAlign != alNone) Realign();
  AControl->AccessibleChanged(acChildAdded);
}

// A control not among the children is ignored.
void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  // Damage, the accessibility notice and the form's notice come before the child is detached,
  // while its VisibleRect and ParentForm still lead to this form.
  AControl->Invalidate();
  AControl->AccessibleChanged(acChildRemoved);
  if (TForm* form = ParentForm()) form->ControlRemoved(*AControl);
  FControls.erase(it);
  AControl->FParent = nullptr;
  if (AControl->FAlign != alNone) Realign();
}

// P is in this control's client coordinates, where children's bounds lie. The recursion moves P
// into the child's own coordinates: P (50, 40) over a child at (30, 20) searches that child at
// (20, 20).
TControl* TWinControl::ControlAtPos(TPoint P) const {
  // Windowed children lie above the graphic ones; later children above earlier ones.
  for (bool windowed : {true, false}) {
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
      TControl* c = *it;
      if (c->IsWindowed() != windowed || !c->Visible()) continue;
      if (!c->BoundsRect().Contains(P)) continue;
      // A disabled graphic control is skipped so a control below it can take the point.
      if (!c->Enabled()) {
        if (windowed) return c;  // swallows the input
        continue;
      }
      if (auto* w = dynamic_cast<TWinControl*>(c)) {
        TControl* inner = w->ControlAtPos({P.X - c->Left(), P.Y - c->Top()});
        return inner != nullptr ? inner : c;
      }
      return c;
    }
  }
  return nullptr;
}

bool TWinControl::Focused() const {
  const TForm* form = ParentForm();
  return form != nullptr && form->ActiveControl() == this;
}

// Each control up the chain must be enabled. A form ends the walk, even a hidden one, while a
// hidden control below it does not.
bool TWinControl::CanFocus() const {
  if (ParentForm() == nullptr) return false;
  for (const TControl* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Enabled()) return false;
    if (dynamic_cast<const TForm*>(c) != nullptr) return true;  // hidden forms still take focus
    if (!c->Visible()) return false;
  }
  return false;
}

void TWinControl::SetFocus() {
  TForm* form = ParentForm();
  if (!CanFocus() || form == nullptr)
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  // Focusing the form itself leaves the form with no active control.
  form->SetActiveControl(form == this ? nullptr : this);
}

// Only windowed siblings count. With the siblings [graphic, w1, this], this control's order is 1.
int TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  int order = 0;
  for (TControl* c : Parent()->FControls) {
    if (c == this) return order;
    if (c->IsWindowed()) ++order;
  }
  return -1;
}

// The control is taken out, then put before the windowed sibling now at position Value. With [w0,
// graphic, w1] and Value 1 the result is [w0, graphic, this, w1]. A Value past the last windowed
// sibling or below 0 puts it at the end.
void TWinControl::SetTabOrder(int Value) {
  if (Parent() == nullptr) return;
  std::vector<TControl*>& siblings = Parent()->FControls;
  siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  auto at = siblings.begin();
  for (int order = 0; at != siblings.end(); ++at) {
    if (!(*at)->IsWindowed()) continue;
    if (order++ == Value) break;
  }
  if (Value < 0) at = siblings.end();
  siblings.insert(at, this);
  Invalidate();
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TControl* c : FControls) {
    // Only children that Root owns are passed on; the base class then adds its own.
    if (c->Owner() == Root) Proc(c);
  }
  TControl::GetChildren(Proc, Root);
}

void TWinControl::SetCtl3D(bool Value) {
  // Ctl3D always clears ParentCtl3D, even when the value is unchanged.
  FParentCtl3D = false;
  if (FCtl3D == Value) return;
  FCtl3D = Value;
  Invalidate();
}

// Passes run in the fixed order top, bottom, left, right, client, and each pass shrinks the free
// area. In a 100 by 80 client, a top child 20 high takes (0, 0, 100, 20); a client child then gets
// (0, 20, 100, 60). Hidden and unaligned children are left where they are.
void TWinControl::Realign() {
  TRect area = ClientRect();
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : FControls) {
      if (c->Align() != pass || !c->Visible()) continue;
      switch (pass) {
        case alTop:
          c->SetBounds(area.Left, area.Top, area.Width(), c->Height());
          area.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(area.Left, area.Bottom - c->Height(), area.Width(), c->Height());
          area.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(area.Left, area.Top, c->Width(), area.Height());
          area.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(area.Right - c->Width(), area.Top, c->Width(), area.Height());
          area.Right -= c->Width();
          break;
        case alClient:
          c->SetBounds(area.Left, area.Top, area.Width(), area.Height());
          break;
        case alNone:
          break;
      }
    }
  }
}

void TWinControl::Resize() {
  // Children are laid out before OnResize, so the handler sees their new bounds.
  Realign();
  TControl::Resize();
}

void TWinControl::PaintHandler() {
  EraseBackground(Canvas());
  PaintWindow();
}

void TWinControl::EraseBackground(TCanvas& ACanvas) {
  // The brush is saved and restored, so Paint finds it as it was before the erase.
  TBrush saved;
  saved.Assign(ACanvas.Brush());
  ACanvas.Brush().SetColor(Color());
  ACanvas.FillRect(ClientRect());
  ACanvas.Brush().Assign(saved);
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

// ---- published properties ----

namespace {

// Colours are stored as 32-bit signed integers: system colours come out negative.
int32_t StoredColor(TColor C) {
  return static_cast<int32_t>(C);
}

// Published TControl properties for streaming. Position and size are bounded by the stored limits
// from Controls.h.
const TClassRegistration<TControl> ControlClass("TControl", [](TClassBuilder<TControl>& c) {
  c.Integer("Left", &TControl::Left, &TControl::SetLeft)
      .NoDefault()
      .Range(-MaxStoredControlPosition, MaxStoredControlPosition);
  c.Integer("Top", &TControl::Top, &TControl::SetTop)
      .NoDefault()
      .Range(-MaxStoredControlPosition, MaxStoredControlPosition);
  c.Integer("Width", &TControl::Width, &TControl::SetWidth)
      .NoDefault()
      .Range(0, MaxStoredControlSize);
  c.Integer("Height", &TControl::Height, &TControl::SetHeight)
      .NoDefault()
      .Range(0, MaxStoredControlSize);
  c.Enumeration("Align", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"},
                &TControl::Align, &TControl::SetAlign, alNone);
  c.String("Caption", &TControl::Caption, &TControl::SetCaption);
  // A control that takes its parent's colour or font does not store it.
  c.Integer(
       "Color", [](TControl& x) { return StoredColor(x.Color()); },
       [](TControl& x, int32_t v) { x.SetColor(static_cast<TColor>(v)); }, StoredColor(clBtnFace))
      .Identifiers(
          [](const std::string& s) -> std::optional<int64_t> {
            if (auto color = IdentToColor(s)) return StoredColor(*color);
            return std::nullopt;
          },
          [](int64_t v) { return ColorToIdent(static_cast<TColor>(v)); })
      .Stored([](TControl& x) { return !x.ParentColor(); });
  c.Boolean("ParentColor", &TControl::ParentColor, &TControl::SetParentColor, false);
  c.Object("Font", [](TControl& x) -> TFont& { return x.Font(); }).Stored([](TControl& x) {
    return !x.ParentFont();
  });
  c.Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true);
  // Cursors accept identifiers as well as numbers, mapped in both directions.
  c.Integer("Cursor", &TControl::Cursor, &TControl::SetCursor, crDefault)
      .Identifiers(
          [](const std::string& s) -> std::optional<int64_t> {
            if (auto cursor = IdentToCursor(s)) return *cursor;
            return std::nullopt;
          },
          [](int64_t v) { return CursorToIdent(static_cast<TCursor>(v)); });
  c.String("Hint", &TControl::Hint, &TControl::SetHint);
  c.Boolean("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, false);
  c.Boolean("Visible", &TControl::Visible, &TControl::SetVisible, true);
  c.Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
  c.Event("OnClick", &TControl::OnClick);
  c.Event("OnDblClick", &TControl::OnDblClick);
  c.Event("OnResize", &TControl::OnResize);
  c.Event("OnMouseDown", &TControl::OnMouseDown);
  c.Event("OnMouseMove", &TControl::OnMouseMove);
  c.Event("OnMouseUp", &TControl::OnMouseUp);
});

const TClassRegistration<TWinControl, TControl> WinControlClass(
    "TWinControl", [](TClassBuilder<TWinControl>& c) {
      // TabOrder is stored only for controls that have a parent.
      c.Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder)
          .NoDefault()
          .Stored([](TWinControl& x) { return x.Parent() != nullptr; });
      c.Boolean("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop, false);
      c.Boolean("Ctl3D", &TWinControl::Ctl3D, &TWinControl::SetCtl3D, true)
          .Stored([](TWinControl& x) { return !x.ParentCtl3D(); });
      c.Boolean("ParentCtl3D", &TWinControl::ParentCtl3D, &TWinControl::SetParentCtl3D, true);
      c.Event("OnEnter", &TWinControl::OnEnter);
      c.Event("OnExit", &TWinControl::OnExit);
      c.Event("OnKeyDown", &TWinControl::OnKeyDown);
      c.Event("OnKeyUp", &TWinControl::OnKeyUp);
    });

// These classes add no published properties of their own; the second type names the base whose
// properties they take.
const TClassRegistration<TGraphicControl, TControl> GraphicControlClass("TGraphicControl");
const TClassRegistration<TCustomControl, TWinControl> CustomControlClass("TCustomControl");

}  // namespace
