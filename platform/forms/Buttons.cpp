/*
 * Two push-button controls: TSpeedButton, a graphic control with an optional flat look, and
 * TdxButton, a focusable custom control that also clicks on Space and Return. Each tracks a
 * left-button press through MouseDown, MouseMove and MouseUp, and draws its face sunk while the
 * pointer stays inside. Each change of the pressed state is repainted and reported with
 * AccessibleChanged(acStates). Both describe themselves to assistive technology through
 * PushButtonDescription and run Click for action 0. The registrations at the end publish their
 * extra properties with defaults, for the component stream.
 */
#include "platform/forms/Buttons.h"

#include "platform/classes/Published.h"

#include "platform/forms/ExtCtrls.h"

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetControlStyle({csCaptureMouse, csDoubleClicks});
  SetBounds(0, 0, 23, 22);
}

// Returning early on an equal value avoids a needless repaint.
void TSpeedButton::SetFlat(bool Value) {
  if (FFlat == Value) return;
  FFlat = Value;
  Invalidate();
}

void TSpeedButton::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Invalidate();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  // Only a left press on an enabled button starts tracking. FDragging then lets MouseMove and
  // MouseUp act only on a press that began here.
  if (Button != mbLeft || !Enabled()) return;
  FState = bsDown;
  FDragging = true;
  Invalidate();
  AccessibleChanged(acStates);
}

void TSpeedButton::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  // While the press lasts, the face is down only while the pointer is inside, so moving out and
  // releasing there gives no Click.
  const TButtonState state = Inside(X, Y) ? bsDown : bsUp;
  if (state == FState) return;
  FState = state;
  Invalidate();
  AccessibleChanged(acStates);
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  // Releasing another button while the left one is held does not end tracking.
  if (!FDragging || Button != mbLeft) return;
  FDragging = false;
  FState = bsUp;
  Invalidate();
  AccessibleChanged(acStates);
  // Click runs after the state is back to up, and only for a release inside the button.
  if (Inside(X, Y)) Click();
}

void TSpeedButton::MouseEnter() {
  FMouseInControl = true;
  // Only flat buttons draw differently when hovered, so only they repaint here.
  if (FFlat) Invalidate();
}

void TSpeedButton::MouseLeave() {
  FMouseInControl = false;
  if (FFlat) Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas& c = Canvas();
  if (!FTransparent) {
    c.Brush().SetColor(clBtnFace);
    c.FillRect(ClientRect());
  }
  TRect r = ClientRect();
  const bool down = FState == bsDown;
  // A flat button shows its frame only while hovered or down. When down, the highlight and shadow
  // colours swap so the face looks sunk.
  if (!FFlat || FMouseInControl || down)
    Frame3D(c, r, down ? clBtnShadow : clBtnHighlight, down ? clBtnHighlight : clBtnShadow, 1);
  c.SetFont(Font());
  if (!Enabled()) c.Font().SetColor(clGrayText);
  c.DrawTextCentred(down ? r.Offset(1, 1) : r, Caption());
}

// TabStop starts true, matching its registered default, so the writer leaves it out of a stream
// unless it was changed.
TdxButton::TdxButton(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csClickEvents});
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void TdxButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    FTracking = true;
    FPressed = true;
    Invalidate();
    AccessibleChanged(acStates);
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TdxButton::MouseMove(TShiftState Shift, int X, int Y) {
  // While tracking, FPressed flips each time the pointer crosses the client rectangle's edge: a
  // pressed button that is now outside goes up, and a released one that is now inside goes down.
  if (FTracking && FPressed != ClientRect().Contains({X, Y})) {
    FPressed = !FPressed;
    Invalidate();
    AccessibleChanged(acStates);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TdxButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // This only ends the press; the method calls no Click itself.
  if (Button == mbLeft && FTracking) {
    FTracking = false;
    FPressed = false;
    Invalidate();
    AccessibleChanged(acStates);
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TdxButton::MouseEnter() {
  FHot = true;
  Invalidate();
}

void TdxButton::MouseLeave() {
  FHot = false;
  Invalidate();
}

void TdxButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // The key is cleared after the base has seen it, so the caller finds it consumed.
  if (Key == VK_SPACE || Key == VK_RETURN) {
    Key = 0;
    Click();
  }
}

// The focus rectangle depends on Focused(), so every focus change repaints.
void TdxButton::FocusChanged(TWinControl*) {
  Invalidate();
}

void TdxButton::Paint() {
  TCanvas& c = Canvas();
  const TRect r = ClientRect();
  TColor face = ColorToRGB(Color());
  auto shade = [](TColor C, int Delta) {
    // Each channel moves by Delta, clamped to 0..255. For example, a face of RGB(240,240,240)
    // becomes 255 per channel when hot (+16) and 216 when pressed (−24).
    auto ch = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + Delta, 0, 255)); };
    return RGB(ch(GetRValue(C)), ch(GetGValue(C)), ch(GetBValue(C)));
  };
  if (FPressed) {
    face = shade(face, -24);
  } else if (FHot && Enabled()) {
    face = shade(face, 16);
  }
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetColor(Enabled() ? clBtnShadow : clGrayText);
  c.Brush().SetColor(face);
  c.Rectangle(r);
  // The focus rectangle is drawn 3 pixels inside the border.
  if (Focused()) c.DrawFocusRect(r.Inflate(-3, -3));
  c.SetFont(Font());
  if (!Enabled()) c.Font().SetColor(clGrayText);
  c.DrawTextCentred(FPressed ? r.Offset(1, 1) : r, Caption());
}

TAccessibleDescription TSpeedButton::Accessible() const {
  return PushButtonDescription(Caption(), Hint(), AccessibleStates(), FState == bsDown);
}

bool TSpeedButton::DoAccessibleAction(int Index) {
  // Only action 0, "click", is supported, and only while the button is effectively enabled. Any
  // other case returns false without clicking.
  if (Index != 0 || !EffectivelyEnabled()) return false;
  Click();
  return true;
}

TAccessibleDescription TdxButton::Accessible() const {
  return PushButtonDescription(Caption(), Hint(), AccessibleStates(), FPressed);
}

bool TdxButton::DoAccessibleAction(int Index) {
  if (Index != 0 || !EffectivelyEnabled()) return false;
  Click();
  return true;
}

namespace {

// Both properties default to false, so a stream stores them only when they are set.
const TClassRegistration<TSpeedButton, TGraphicControl> SpeedButtonClass(
    "TSpeedButton", [](TClassBuilder<TSpeedButton>& c) {
      c.Boolean("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat, false);
      c.Boolean("Transparent", &TSpeedButton::Transparent, &TSpeedButton::SetTransparent, false);
    });

const TClassRegistration<TdxButton, TCustomControl> ButtonClass(
    "TdxButton", [](TClassBuilder<TdxButton>& c) {
      c.Boolean("TabStop", &TdxButton::TabStop, &TdxButton::SetTabStop, true);
    });

}  // namespace
