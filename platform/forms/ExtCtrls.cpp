/*
 * Draws the panel's frames and caption and keeps the panel's appearance properties, each of which
 * repaints the panel when it changes. Frame3D and DrawAlignedText are free helpers that
 * TPanel::Paint calls in a fixed order: each frame shrinks the rectangle so that the next one is
 * drawn inside it. TTimer keeps at most one backend timer, and every change to Enabled or Interval
 * goes through UpdateTimer, which stops the old timer and may start a new one. A tick runs
 * OnTimer, reports any error, and then paints the damaged forms. Both classes are registered for
 * stored forms with their defaults.
 */
#include "platform/forms/ExtCtrls.h"

#include "platform/classes/Published.h"

#include <algorithm>

// Each pass draws a one-pixel solid ring and then moves R in by one. For R 0,0,10,10 and Width 1,
// lines are drawn at x 0, y 0, x 9 and y 9, and R comes back as 1,1,9,9.
void Frame3D(TCanvas& Canvas, TRect& R, TColor TopColor, TColor BottomColor, int Width) {
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetStyle(psSolid);
  // Right and Bottom lie just outside the area, so they are lowered by one to draw on the last
  // pixels inside it, and raised again at the end.
  --R.Bottom;
  --R.Right;
  for (int i = 0; i < Width; ++i) {
    Canvas.Pen().SetColor(TopColor);
    Canvas.MoveTo(R.Left, R.Bottom);
    Canvas.LineTo(R.Left, R.Top);
    Canvas.LineTo(R.Right, R.Top);
    Canvas.Pen().SetColor(BottomColor);
    Canvas.LineTo(R.Right, R.Bottom);
    // The line runs one pixel past Left so that it reaches the bottom-left corner it started from.
    Canvas.LineTo(R.Left - 1, R.Bottom);
    R = R.Inflate(-1, -1);
  }
  ++R.Bottom;
  ++R.Right;
}

void DrawAlignedText(TCanvas& Canvas, const TRect& R, TAlignment Alignment,
                     const std::string& Text) {
  // A clear brush leaves the face already painted under the text in place.
  Canvas.Brush().SetStyle(bsClear);
  const TSize size = Canvas.TextExtent(Text);
  const int y = (R.Top + R.Bottom - size.cy) / 2;
  // Centring is the default. Integer halving favours the left: in R 0..100, text 41 wide starts at
  // x 29. Text wider than R starts left of R.Left.
  int x = R.Left + (R.Width() - size.cx) / 2;
  if (Alignment == taLeftJustify) x = R.Left;
  if (Alignment == taRightJustify) x = R.Right - size.cx;
  Canvas.TextOut(x, y, Text);
}

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle(
      {csAcceptsControls, csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks, csReplicatable});
  // The size a new panel starts with.
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetAlignment(TAlignment Value) {
  // Each setter returns early when nothing changes, so an unchanged value causes no repaint.
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}
void TPanel::SetBevelInner(TBevelCut Value) {
  if (FBevelInner == Value) return;
  FBevelInner = Value;
  Invalidate();
}
void TPanel::SetBevelOuter(TBevelCut Value) {
  if (FBevelOuter == Value) return;
  FBevelOuter = Value;
  Invalidate();
}
void TPanel::SetBevelWidth(int Value) {
  // Zero or negative values become 1, because a bevel is always at least one pixel wide when
  // drawn.
  Value = std::max(Value, 1);
  if (FBevelWidth == Value) return;
  FBevelWidth = Value;
  Invalidate();
}
void TPanel::SetBorderWidth(int Value) {
  // Negative values become 0, which draws no border.
  Value = std::max(Value, 0);
  if (FBorderWidth == Value) return;
  FBorderWidth = Value;
  Invalidate();
}
void TPanel::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  Invalidate();
}

void TPanel::Paint() {
  TCanvas& c = Canvas();
  // bvLowered puts the dark colour on top. Any other cut, bvSpace included, draws light on top.
  auto colours = [](TBevelCut Bevel, TColor& Top, TColor& Bottom) {
    Top = Bevel == bvLowered ? clBtnShadow : clBtnHighlight;
    Bottom = Bevel == bvLowered ? clBtnHighlight : clBtnShadow;
  };
  TRect r = ClientRect();
  TColor top, bottom;
  // Each Frame3D call shrinks r, so the border, outer bevel, face-coloured border and inner bevel
  // nest from the outside in.
  if (FBorderStyle == bsSingle) Frame3D(c, r, clWindowFrame, clWindowFrame, 1);
  if (FBevelOuter != bvNone) {
    colours(FBevelOuter, top, bottom);
    Frame3D(c, r, top, bottom, FBevelWidth);
  }
  if (FBorderWidth > 0) Frame3D(c, r, Color(), Color(), FBorderWidth);
  if (FBevelInner != bvNone) {
    colours(FBevelInner, top, bottom);
    Frame3D(c, r, top, bottom, FBevelWidth);
  }
  c.Brush().SetColor(Color());
  // Only what lies inside all the frames is filled.
  c.FillRect(r);
  if (Caption().empty()) return;
  c.SetFont(Font());
  DrawAlignedText(c, r, FAlignment, Caption());
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  // A new timer is enabled with 1000 ms, so it starts at once if a backend is installed.
  UpdateTimer();
}

TTimer::~TTimer() {
  // The callback captures this, so the backend timer is stopped before the object goes.
  FEnabled = false;
  UpdateTimer();
}

void TTimer::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(int Value) {
  if (FInterval == Value) return;
  FInterval = Value;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // The old timer is always stopped first, so a new Interval starts counting from now. Without a
  // backend, the id is just dropped.
  if (FTimerId != 0 && HasBackend()) Backend().StopTimer(FTimerId);
  FTimerId = 0;
  // Interval 0 or less runs no timer, even while Enabled.
  if (!FEnabled || FInterval <= 0 || !HasBackend()) return;
  FTimerId = Backend().StartTimer(FInterval, [this] {
    try {
      Timer();
    } catch (const std::exception& e) {
      // The tick itself survives an exception thrown by OnTimer.
      Application->HandleException(e);
    }
    // What the tick changed is painted now, in one presentation with the tick's other changes;
    // the backend's own dispatching would otherwise present some before the rest is painted.
    // The timer itself may be gone by now.
    if (Application != nullptr) Application->PaintDamagedForms();
  });
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

namespace {

// The defaults here match the member initialisers, so a panel that was never changed matches its
// registration.
const TClassRegistration<TPanel, TCustomControl> PanelClass("TPanel", [](TClassBuilder<TPanel>& c) {
  c.Enumeration("Alignment", {"taLeftJustify", "taRightJustify", "taCenter"}, &TPanel::Alignment,
                &TPanel::SetAlignment, taCenter);
  c.Enumeration("BevelInner", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}, &TPanel::BevelInner,
                &TPanel::SetBevelInner, bvNone);
  c.Enumeration("BevelOuter", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}, &TPanel::BevelOuter,
                &TPanel::SetBevelOuter, bvRaised);
  c.Integer("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth, 1);
  c.Integer("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth, 0);
  c.Enumeration("BorderStyle",
                {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
                &TPanel::BorderStyle, &TPanel::SetBorderStyle, bsNone);
  c.Boolean("FullRepaint", &TPanel::FullRepaint, &TPanel::SetFullRepaint, true);
  c.Boolean("Locked", &TPanel::Locked, &TPanel::SetLocked, false);
});

const TClassRegistration<TTimer> TimerClass("TTimer", [](TClassBuilder<TTimer>& c) {
  c.Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled, true);
  c.Integer("Interval", &TTimer::Interval, &TTimer::SetInterval, 1000);
  c.Event("OnTimer", &TTimer::OnTimer);
});

}  // namespace

// Keeps everything the base control describes and changes only the role.
TAccessibleDescription TPanel::Accessible() const {
  TAccessibleDescription d = TCustomControl::Accessible();
  d.Role = arPanel;
  return d;
}
