/*
 * Implements the image slider and its thumb. The thumb paints one half of its own bitmap copy,
 * chosen by its pressed state. The slider keeps four image slots, each holding either a resource
 * default or a user copy, and builds the ruler bitmap from the current orientation's ruler image.
 * It lays the thumb and ruler out and converts between values and thumb offsets in 64-bit
 * arithmetic with round-half-even. Thumb drags run through ThumbMouse* into SetThumbOffset, track
 * presses repeat StepBy on a timer, and keys map to steps. While a form loads, the setters store
 * raw values and Loaded validates them and lays the control out again.
 */
#include "controls/slider.h"

#include <algorithm>
#include <cmath>

#include "platform/classes/Published.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Distance of every element from the control's top and left edges; the ruler leaves as much
// at its far end.
constexpr int Margin = 6;
// The first step happens at the press itself; the timer only supplies the repeats that follow.
constexpr int RepeatInterval = 400;  // ms between track-press steps
// The built-in ticks: between the ends, and at MinValue and MaxValue.
constexpr int BuiltInTickLength = 3, BuiltInEndTickLength = 4;
// Used only for the ruler; the thumb has its own transparent colour field with the same value.
constexpr TColor TransparentColor = clOlive;

// Resource names indexed by slot, in the order HThumb, HRuler, VThumb, VRuler.
const char* const DefaultImages[4] = {"W95_HTB", "W95_HRL", "W95_VTB", "W95_VRL"};

// Rounds to the nearest integer, ties to even.
int64_t RoundEven(double X) {
  // For example, 2.5 gives 2 and 3.5 gives 4, so halves do not all drift in one direction.
  return static_cast<int64_t>(RoundHalfEven(X));
}

// Copies the source span [From, From + Count) along the length axis into the target at To,
// over the full thickness, cut to both bitmaps.
void CopySpan(TBitmap& Target, const TBitmap& Source, bool Horizontal, int To, int From,
              int Count) {
  // Length is along the slider axis and thickness across it; only the thickness both bitmaps share
  // is copied.
  const int target_len = Horizontal ? Target.Width() : Target.Height();
  const int source_len = Horizontal ? Source.Width() : Source.Height();
  const int thickness = std::min(Horizontal ? Target.Height() : Target.Width(),
                                 Horizontal ? Source.Height() : Source.Width());
  for (int i = 0; i < Count; ++i) {
    const int t = To + i, s = From + i;
    // Clipping is per pixel, so a span that runs past either bitmap's end is copied only where
    // both positions exist.
    if (t < 0 || t >= target_len || s < 0 || s >= source_len) continue;
    // A horizontal span copies columns within each row; a vertical span copies whole row prefixes.
    for (int k = 0; k < thickness; ++k) {
      if (Horizontal) {
        Target.ScanLine(k)[t] = Source.ScanLine(k)[s];
      } else {
        Target.ScanLine(t)[k] = Source.ScanLine(s)[k];
      }
    }
  }
}

}  // namespace

void RegisterSliderCursor() {
  // A static flag, so the cursor resource is loaded at most once however many sliders are created.
  static bool registered = false;
  if (registered) return;
  Screen->SetCursors(crHand, LoadCursorResource("AD_HAND"));
  registered = true;
}

// ---- thumb ----

TSliderThumb::TSliderThumb(TComponent* AOwner) : TCustomControl(AOwner) {
  // What shows through the transparent pixels is the slider's background.
  SetParentColor(true);
}

void TSliderThumb::SetImage(const TBitmap& Value) {
  FImage.Assign(Value);
  AdjustSize();
  Invalidate();
}

void TSliderThumb::SetDown(bool Value) {
  if (FDown == Value) return;
  FDown = Value;
  Invalidate();
}

void TSliderThumb::SetNumStates(TNumThumbStates Value) {
  // Unchanged values and values outside 1..2 leave the thumb untouched.
  if (Value == FNumStates || Value < 1 || Value > 2) return;
  FNumStates = Value;
  AdjustSize();
  Invalidate();
}

void TSliderThumb::AdjustSize() {
  // Integer division drops an odd pixel: for example, a 23-pixel-wide image with 2 states gives an
  // 11-pixel-wide thumb.
  SetBounds(Left(), Top(), FImage.Width() / FNumStates, FImage.Height());
}

void TSliderThumb::Paint() {
  TRect source{0, 0, FImage.Width(), FImage.Height()};
  // With two states, the left half is the normal picture and the right half the pressed one: a
  // 22-pixel image shows 0..11 or 11..22.
  if (FNumStates == 2) {
    const int half = FImage.Width() / 2;
    source = FDown ? TRect{half, 0, FImage.Width(), FImage.Height()}
                   : TRect{0, 0, half, FImage.Height()};
  }
  Canvas().DrawTransparent(0, 0, FImage, source, FTransColor);
}

// ---- slider ----

TSlider::TSlider(TComponent* AOwner) : TCustomControl(AOwner) {
  // csCreating makes SetImage skip layout while the thumb and images are still incomplete, so
  // layout runs once at the end.
  TControlState state = ControlState();
  state.Include(csCreating);
  SetControlState(state);
  RegisterSliderCursor();

  SetControlStyle({csCaptureMouse, csClickEvents});
  SetBounds(Left(), Top(), 140, 40);
  SetTabStop(true);

  // The thumb's mouse events are routed to the slider's virtual handlers, so a press on the thumb
  // never reaches the slider's own MouseDown.
  FThumb = new TSliderThumb(this);
  FThumb->SetParent(this);
  FThumb->OnMouseDown = [this](TComponent* Sender, TMouseButton Button, TShiftState Shift, int X,
                               int Y) { ThumbMouseDown(Sender, Button, Shift, X, Y); };
  FThumb->OnMouseMove = [this](TComponent* Sender, TShiftState Shift, int X, int Y) {
    ThumbMouseMove(Sender, Shift, X, Y);
  };
  FThumb->OnMouseUp = [this](TComponent* Sender, TMouseButton Button, TShiftState Shift, int X,
                             int Y) { ThumbMouseUp(Sender, Button, Shift, X, Y); };
  // Loads every default; the slot for the current orientation's thumb also gives the thumb its
  // picture.
  for (int i = 0; i < 4; ++i) SetImage(i, nullptr);
  AdjustElements();

  state = ControlState();
  state.Exclude(csCreating);
  SetControlState(state);
}

TSlider::~TSlider() {
  // The timer callback captures this, so it must not outlive the slider.
  StopRepeat();
}

void TSlider::SetOrientation(TSliderOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  // Switching orientation swaps to the other thumb image, and AdjustElements rebuilds the ruler
  // from the other ruler image.
  FThumb->SetImage(*FImages[ThumbImageSlot()]);
  AdjustElements();
  Invalidate();
}

void TSlider::SetOptions(TSliderOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  Invalidate();
}

// While a stored form is read, the range and the value arrive one at a time, in any order: they
// are stored as read and the rules are applied once the form is complete (Loaded).

void TSlider::SetMinValue(int Value) {
  if (Loading()) {
    FMinValue = Value;
    return;
  }
  // Compared in 64 bits so that MaxValue - Increment cannot overflow. With MaxValue 100 and
  // Increment 10, MinValue can be at most 90.
  if (Value == FMinValue || int64_t{Value} > int64_t{FMaxValue} - FIncrement) return;
  FMinValue = Value;
  if (FOptions.Contains(soShowPoints)) Invalidate();
}

void TSlider::SetMaxValue(int Value) {
  if (Loading()) {
    FMaxValue = Value;
    return;
  }
  // Mirror of the MinValue rule: with MinValue 0 and Increment 10, MaxValue must be at least 10.
  if (Value == FMaxValue || int64_t{Value} < int64_t{FMinValue} + FIncrement) return;
  FMaxValue = Value;
  if (FOptions.Contains(soShowPoints)) Invalidate();
}

void TSlider::SetIncrement(int Value) {
  if (Value == FIncrement || Value <= 0) return;
  FIncrement = Value;
  // While loading, only the raw increment is stored; Loaded checks the range and then lays the
  // control out.
  if (Loading()) return;
  SetValue(FValue);
  Invalidate();
}

void TSlider::SetValue(int Value) {
  if (Loading()) {
    FValue = Value;
    return;
  }
  // Clamps the value; FSliding is false here, so SetThumbOffset moves the thumb without rewriting
  // FValue.
  if (Value > FMaxValue) Value = FMaxValue;
  if (Value < FMinValue) Value = FMinValue;
  const bool changed = Value != FValue;
  FValue = Value;
  // Without soSmooth the thumb snaps to a grid point while FValue keeps the exact clamped value.
  SetThumbOffset(OffsetByValue(Value));
  if (changed) Change();
}

void TSlider::SetEdgeSize(int Value) {
  const TBitmap& ruler = RulerImage();
  const int length = Horizontal() ? ruler.Width() : ruler.Height();
  // Checked against the current orientation's ruler image: a 20-pixel image accepts edge sizes 0
  // to 9.
  if (Value == FEdgeSize || Value < 0 || 2 * int64_t{Value} >= length) return;
  FEdgeSize = Value;
  AdjustElements();
  Invalidate();
}

void TSlider::SetNumThumbStates(TNumThumbStates Value) {
  FThumb->SetNumStates(Value);
}

void TSlider::SetImage(int Index, const TBitmap* Value) {
  // at() throws for an index outside 0..3; the slot's bitmap is created on first use and kept
  // afterwards.
  auto& slot = FImages.at(static_cast<size_t>(Index));
  if (!slot) slot = std::make_unique<TBitmap>();
  if (Value != nullptr) {
    // Loaded passes the slot's own bitmap, so the copy is skipped and only the thumb and layout
    // are refreshed.
    if (Value != slot.get()) slot->Assign(*Value);
    FUserImages |= static_cast<uint8_t>(1u << Index);
  } else {
    slot->LoadFromResourceName(DefaultImages[Index]);
    FUserImages &= static_cast<uint8_t>(~(1u << Index));
  }
  // Only the current orientation's thumb slot reaches the thumb; the other thumb slot waits for
  // SetOrientation.
  if (Index == ThumbImageSlot()) FThumb->SetImage(*slot);
  if (!Creating()) {
    AdjustElements();
    Invalidate();
  }
}

void TSlider::Loaded() {
  TCustomControl::Loaded();
  // A range that breaks the setters' rules (only a hand-made form holds one) is not taken.
  if (int64_t{FMinValue} > int64_t{FMaxValue} - FIncrement) {
    FMinValue = 0;
    FMaxValue = 100;
    FIncrement = 10;
  }
  // The stored images arrived while the size was not final: apply them again, and lay out for
  // the size that was read.
  for (int i = 0; i < 4; ++i)
    if (IsUserImage(i)) SetImage(i, FImages[static_cast<size_t>(i)].get());
  AdjustElements();
  Invalidate();
}

void TSlider::Change() {
  // Assistive technology is notified before the user's OnChange handler runs.
  AccessibleChanged(acValue);
  if (OnChange) OnChange(this);
}

// ---- layout ----

void TSlider::BuildRuler() {
  const bool horizontal = Horizontal();
  const TBitmap& source = RulerImage();
  const int e = FEdgeSize;
  // s is the image length, e the cap length, m the length of the repeated middle piece, and t the
  // ruler's target length.
  const int s = horizontal ? source.Width() : source.Height();
  const int m = s - 2 * e;
  // Clamped at 0 for controls shorter than twice the margin.
  const int t = std::max((horizontal ? Width() : Height()) - 2 * Margin, 0);
  const int thickness = horizontal ? source.Height() : source.Width();

  TBitmap target;
  if (horizontal) {
    target.SetSize(t, thickness);
  } else {
    target.SetSize(thickness, t);
  }
  if (m <= 0) {
    // No middle piece to repeat (the image shrank below the edge size): show it unstretched.
    CopySpan(target, source, horizontal, 0, 0, s);
  } else {
    // Worked example: s=10, e=2, m=6, width 140 gives t=128 and l=124, so count=21 and rem=4.
    const int l = t - 2 * e;
    const int count = l / m + 1, rem = l % m;
    // Copies the first cap and one middle piece: 0..8 in the example.
    CopySpan(target, source, horizontal, 0, 0, s - e);
    // Repeats the middle piece at e+m*k: pieces k=1..19 cover 8..122 in the example.
    for (int k = 1; k <= count - 2; ++k) CopySpan(target, source, horizontal, e + m * k, e, m);
    if (count >= 2) {
      const int k = count - 1;
      // Copies the last rem middle pixels plus the end cap, ending exactly at e+m*(count-1)+e+rem
      // = t. In the example that is source 4..10 placed at 122..128.
      CopySpan(target, source, horizontal, e + m * k, s - e - rem, e + rem);
    }
  }
  FRuler.Assign(target);
}

void TSlider::AdjustElements() {
  // The value is re-applied after layout so the thumb lands at its offset on the new ruler.
  const int value = FValue;
  BuildRuler();
  const int th = FThumb->Height(), tw = FThumb->Width();
  const int rh = FRuler.Height(), rw = FRuler.Width();
  if (Horizontal()) {
    // The thinner of ruler and thumb is centred across the thicker one; for example, a 4-pixel
    // ruler beside a 20-pixel thumb sits 8 pixels lower.
    if (rh < th) {
      FThumb->SetBounds(Margin, Margin, tw, th);
      FRulerOrg = {Margin, Margin + (th - rh) / 2};
      // The tick area starts 1 pixel past the thicker element and runs to the control's far edge.
      FPointsRect = {Margin, Margin + th + 1, Margin + rw, Height() - 1};
    } else {
      FThumb->SetBounds(Margin, Margin + (rh - th) / 2, tw, th);
      FRulerOrg = {Margin, Margin};
      FPointsRect = {Margin, Margin + rh + 1, Margin + rw, Height() - 1};
    }
  } else {
    if (rw < tw) {
      FThumb->SetBounds(Margin, Margin, tw, th);
      FRulerOrg = {Margin + (tw - rw) / 2, Margin};
      FPointsRect = {Margin + tw + 1, Margin, Width() - 1, Margin + rh};
    } else {
      FThumb->SetBounds(Margin + (rw - tw) / 2, Margin, tw, th);
      FRulerOrg = {Margin, Margin};
      FPointsRect = {Margin + rw + 1, Margin, Width() - 1, Margin + rh};
    }
  }
  SetValue(value);
}

void TSlider::Resize() {
  // FThumb is null until the constructor creates it, and during loading Loaded does the layout
  // instead.
  if (!Creating() && FThumb != nullptr && !ComponentState().Contains(csLoading) &&
      !ComponentState().Contains(csReading)) {
    AdjustElements();
    Invalidate();
  }
  TCustomControl::Resize();
}

// ---- value and position ----

int TSlider::Range() const {
  // The thumb's leading edge travels over this many pixels, starting at Margin.
  return Horizontal() ? FRuler.Width() - FThumb->Width() : FRuler.Height() - FThumb->Height();
}

int TSlider::OffsetByValue(int64_t V) const {
  // In 64 bits: the travel times a wide range does not fit in 32.
  const int64_t span = int64_t{FMaxValue} - FMinValue;
  // Example: Range 108 over 0..100 puts value 50 at 54 + 6 = 60.
  const int64_t q = RoundEven(static_cast<double>(int64_t{Range()} * (V - FMinValue)) /
                              static_cast<double>(span)) +
                    Margin;
  if (Horizontal()) return static_cast<int>(q);
  // Mirrors the offset so that MinValue sits at the bottom: value Min gives top Range + 6, value
  // Max gives top 6.
  return static_cast<int>(ClientHeight() - q - FThumb->Height());
}

int TSlider::ValueByOffset(int P) const {
  // Undoes the vertical mirroring so that q grows towards MaxValue.
  const int q = Horizontal() ? P : ClientHeight() - P - FThumb->Height();
  const int range = Range();
  const int64_t span = int64_t{FMaxValue} - FMinValue;
  // A ruler no longer than the thumb has no travel: every place is the low end.
  int64_t x =
      range == 0
          ? 0
          : RoundEven(static_cast<double>(int64_t{q - Margin} * span) / static_cast<double>(range));
  // Snaps down to a multiple of Increment counted from MinValue: 57 becomes 50 with Min 0 and
  // Increment 10.
  if (!FOptions.Contains(soSmooth)) x = (x / FIncrement) * FIncrement;
  // The clamp also catches offsets below Margin, where x came out negative.
  return static_cast<int>(std::clamp(x + FMinValue, int64_t{FMinValue}, int64_t{FMaxValue}));
}

void TSlider::SetThumbOffset(int P) {
  const int before = FValue;
  // Clamped to the travel range [Margin, Range + Margin].
  P = std::max(std::min(P, Range() + Margin), Margin);
  // Without soSmooth the offset is snapped to the grid value at or below it, so a dragged thumb
  // jumps from tick to tick.
  if (!FOptions.Contains(soSmooth)) P = OffsetByValue(ValueByOffset(P));
  if (Horizontal()) {
    FThumb->SetLeft(P);
  } else {
    FThumb->SetTop(P);
  }
  // Only during a thumb drag does the offset decide the value; otherwise SetValue has already
  // stored it.
  if (FSliding) {
    FValue = ValueByOffset(P);
    if (FValue != before) Change();
  }
}

int TSlider::PageSize() const {
  // Example: 0..100 in steps of 10 gives a fifth of 20, so a page is 20; 0..30 gives 6, which
  // rounds down to 0 and is raised to one increment, 10.
  const int64_t fifth = (int64_t{FMaxValue} - FMinValue) / 5;
  return static_cast<int>(std::max<int64_t>(fifth / FIncrement, 1) * FIncrement);
}

void TSlider::StepBy(TStep Step) {
  // This grid counts from zero, not from MinValue, and truncates towards zero: 57 gives 50 and -57
  // gives -50.
  const int64_t grid = (int64_t{FValue} / FIncrement) * FIncrement;
  // Clamps to the int range before the cast; SetValue then clamps into MinValue..MaxValue.
  auto set = [this](int64_t V) {
    SetValue(static_cast<int>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)));
  };
  switch (Step) {
    case stToMin:
      SetValue(FMinValue);
      break;
    case stToMax:
      SetValue(FMaxValue);
      break;
    case stUp:
      set(grid + FIncrement);
      break;
    case stDown:
      set(grid - FIncrement);
      break;
    case stPageUp:
      set(grid + PageSize());
      break;
    case stPageDown:
      set(grid - PageSize());
      break;
    case stNone:
      break;
  }
}

// ---- input ----

TSlider::TStep TSlider::ThumbSide(TPoint P) const {
  if (Horizontal()) {
    // A point exactly on the thumb's far edge still counts as on the thumb.
    if (P.X < FThumb->Left()) return stDown;
    if (P.X > FThumb->Left() + FThumb->Width()) return stUp;
  } else {
    // Above the thumb is the higher-value side, because a vertical slider has MinValue at the
    // bottom.
    if (P.Y < FThumb->Top()) return stUp;
    if (P.Y > FThumb->Top() + FThumb->Height()) return stDown;
  }
  return stNone;
}

void TSlider::RepeatStep() {
  // The timer keeps firing after this returns early, so stepping resumes if the pointer moves
  // back; only MouseUp stops it.
  const TStep side = ThumbSide(FMousePos);
  // The thumb has reached the mouse, or the mouse went to the other side.
  if (side != FStartSide) return;
  StepBy(side);
  // The first call starts the repeat timer; without a backend there is just the single step. A
  // press level with the thumb gives stNone, whose steps do nothing.
  if (FTimerId == 0 && HasBackend())
    FTimerId = Backend().StartTimer(RepeatInterval, [this] { RepeatStep(); });
}

void TSlider::StopRepeat() {
  if (FTimerId == 0) return;
  if (HasBackend()) Backend().StopTimer(FTimerId);
  FTimerId = 0;
}

void TSlider::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // Double clicks and other buttons skip tracking, but the inherited handler has already seen
  // them.
  if (Button != mbLeft || Shift.Contains(ssDouble)) return;
  if (CanFocus()) SetFocus();
  // Capture ensures MouseUp, and with it StopRepeat, arrives even if the release happens outside
  // the control.
  SetMouseCapture(true);
  FTracking = true;
  FMousePos = {X, Y};
  FStartSide = ThumbSide(FMousePos);
  RepeatStep();
}

void TSlider::MouseMove(TShiftState Shift, int X, int Y) {
  // Only records the pointer; the repeat timer reads it on its next tick.
  if (FTracking) FMousePos = {X, Y};
  TCustomControl::MouseMove(Shift, X, Y);
}

void TSlider::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FTracking) {
    StopRepeat();
    FTracking = false;
    SetMouseCapture(false);
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TSlider::MouseLeave() {
  TCustomControl::MouseLeave();
  if (OnMouseLeave) OnMouseLeave(this);
}

void TSlider::ThumbMouseDown(TComponent* /*Sender*/, TMouseButton Button, TShiftState /*Shift*/,
                             int X, int Y) {
  if (CanFocus()) SetFocus();
  if (Button != mbLeft) return;
  // The grab point inside the thumb, kept under the pointer while dragging.
  FHitOffset = Horizontal() ? X : Y;
  FSliding = true;
  FThumb->SetDown(true);
}

void TSlider::ThumbMouseMove(TComponent* /*Sender*/, TShiftState /*Shift*/, int X, int Y) {
  const TPoint p{X + FThumb->Left(), Y + FThumb->Top()};
  // Converts thumb coordinates to slider coordinates: a thumb at Left 40 grabbed at X 5 and
  // dragged to X 15 gets offset 55 - 5 = 50.
  if (FThumb->ControlState().Contains(csLButtonDown))
    SetThumbOffset((Horizontal() ? p.X : p.Y) - FHitOffset);
}

void TSlider::ThumbMouseUp(TComponent* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                           int /*X*/, int /*Y*/) {
  // Any button's release on the thumb ends the drag and fires OnStopTracking.
  FSliding = false;
  FThumb->SetDown(false);
  if (OnStopTracking) OnStopTracking(this);
}

void TSlider::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Keys with any modifier go straight to the inherited handler.
  if (!Shift.Contains(ssShift) && !Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl)) {
    TStep step = stNone;
    switch (Key) {
      case VK_HOME:
        step = stToMin;
        break;
      case VK_END:
        step = stToMax;
        break;
      case VK_RIGHT:
      case VK_UP:
        step = stUp;
        break;
      case VK_LEFT:
      case VK_DOWN:
        step = stDown;
        break;
      case VK_PRIOR:
        step = stPageUp;
        break;
      case VK_NEXT:
        step = stPageDown;
        break;
      default:
        break;
    }
    if (step != stNone) {
      // A handled key is zeroed so the inherited handler does not act on it too.
      Key = 0;
      StepBy(step);
    }
  }
  TCustomControl::KeyDown(Key, Shift);
}

void TSlider::FocusChanged(TWinControl* NewFocus) {
  const bool focused = NewFocus == this;
  if (focused != FFocused) {
    FFocused = focused;
    // Focus is drawn only with soShowFocus, so only then does a focus change need a repaint.
    if (FOptions.Contains(soShowFocus)) Invalidate();
  }
  TCustomControl::FocusChanged(NewFocus);
}

// ---- painting ----

void TSlider::Paint() {
  TCanvas& canvas = Canvas();
  if (FRuler.Width() > 0)
    canvas.DrawTransparent(FRulerOrg.X, FRulerOrg.Y, FRuler, {}, TransparentColor);
  // No focus rectangle is drawn at design time.
  if (FOptions.Contains(soShowFocus) && FFocused && !ComponentState().Contains(csDesigning))
    canvas.DrawFocusRect(ClientRect().Inflate(-2, -2));
  if (FOptions.Contains(soShowPoints)) {
    // The handler may call DrawPoints itself, with its own step and lengths.
    if (OnDrawPoints) {
      OnDrawPoints(this);
    } else {
      DrawPoints(FIncrement, BuiltInTickLength, BuiltInEndTickLength);
    }
  }
}

void TSlider::DrawPoints(int Step, int TickLength, int EndTickLength) {
  if (Step <= 0) return;
  const int64_t range = Range();
  const int64_t span = int64_t{FMaxValue} - FMinValue;
  // k thins the ticks: the stride k*Step grows until neighbours have at least 3 free pixels
  // between them.
  int64_t k = 1;
  for (;;) {
    // Example with Range 108 over 0..100 and Step 1: k=1 gives a gap of 0, k=2 gives 1, k=3 gives
    // 2, k=4 gives 3, so every fourth value gets a tick. The loop ends at the latest when only one
    // tick remains, since the gap then equals range.
    const int64_t n = span / (k * Step) + 1;
    const int64_t gap = n > 1 ? (range - n) / (n - 1) : range;
    if (gap >= 3 || gap == range) break;
    ++k;
  }
  TCanvas& canvas = Canvas();
  // Counted in 64 bits so the step past MaxValue cannot overflow.
  for (int64_t v = FMinValue; v <= FMaxValue; v += k * Step) {
    // A tick falls on MaxValue only when the span is a multiple of the stride.
    const int length = v == FMinValue || v == FMaxValue ? EndTickLength : TickLength;
    const int p = OffsetByValue(v);
    if (Horizontal()) {
      // Ticks sit at the thumb's centre for that value, not at its leading edge.
      const int x = p + FThumb->Width() / 2;
      canvas.Rectangle(x, FPointsRect.Top, x + 1, FPointsRect.Top + length);
    } else {
      const int y = p + FThumb->Height() / 2;
      canvas.Rectangle(FPointsRect.Left, y, FPointsRect.Left + length, y + 1);
    }
  }
}

// ---- published properties ----

namespace {

// An image property is written only as a user image. Its data is a bitmap's stored form; empty
// data restores the default picture.
void PublishImage(TClassBuilder<TSlider>& c, const std::string& Name, int Index) {
  // Only user images are written; reading one goes through SetImage, which marks it again.
  c.Binary(
       Name, [Index](TSlider& s) { return BitmapData(*s.Image(Index)); },
       [Index](TSlider& s, const std::string& Data) {
         s.SetImage(Index, BitmapFromData(Data).get());
       })
      .Stored([Index](TSlider& s) { return s.IsUserImage(Index); });
}

// Written always unless a default is given. The images come after Orientation and before
// EdgeSize, which is accepted only for the ruler image of the orientation.
void PublishSlider(TClassBuilder<TSlider>& c) {
  c.Enumeration("Orientation", {"soHorizontal", "soVertical"}, &TSlider::Orientation,
                &TSlider::SetOrientation, soHorizontal);
  c.Set<TSliderOption>("Options", {"soShowFocus", "soShowPoints", "soSmooth"}, &TSlider::Options,
                       &TSlider::SetOptions)
      .NoDefault();
  c.Integer("MinValue", &TSlider::MinValue, &TSlider::SetMinValue).NoDefault();
  c.Integer("MaxValue", &TSlider::MaxValue, &TSlider::SetMaxValue).NoDefault();
  c.Integer("Increment", &TSlider::Increment, &TSlider::SetIncrement).NoDefault();
  c.Integer("Value", &TSlider::Value, &TSlider::SetValue).NoDefault();
  PublishImage(c, "ImageHThumb", TSlider::HThumb);
  PublishImage(c, "ImageHRuler", TSlider::HRuler);
  PublishImage(c, "ImageVThumb", TSlider::VThumb);
  PublishImage(c, "ImageVRuler", TSlider::VRuler);
  // The user image set as one byte, written when not empty.
  c.Binary(
      "UserImages",
      [](TSlider& s) {
        // An empty set writes nothing.
        const uint8_t set = s.UserImages();
        return set == 0 ? std::string() : std::string(1, static_cast<char>(set));
      },
      [](TSlider& s, const std::string& Data) {
        // Read after the image properties, so this mask replaces the bits their setters made;
        // SetUserImages keeps only the low four bits.
        if (Data.size() > 1) throw EReadError("UserImages is one byte");
        s.SetUserImages(Data.empty() ? 0 : static_cast<uint8_t>(Data[0]));
      });
  // Default 2 matches the field's initial value, so the size is written only when it differs.
  c.Integer("EdgeSize", &TSlider::EdgeSize, &TSlider::SetEdgeSize, 2);
  c.Integer("NumThumbStates", &TSlider::NumThumbStates, &TSlider::SetNumThumbStates).NoDefault();
  c.Boolean("TabStop", &TSlider::TabStop, &TSlider::SetTabStop, true);
  c.Event("OnChange", &TSlider::OnChange);
  c.Event("OnDrawPoints", &TSlider::OnDrawPoints);
  c.Event("OnStopTracking", &TSlider::OnStopTracking);
  c.Event("OnMouseLeave", &TSlider::OnMouseLeave);
}

// A namespace-scope object, so the class is registered by name during static initialisation.
const TClassRegistration<TSlider, TCustomControl> SliderClass("TSlider", PublishSlider);

}  // namespace

// ---- assistive technology ----

TAccessibleDescription TSlider::Accessible() const {
  // Reports the live value, range and step from the fields.
  TAccessibleDescription d = TCustomControl::Accessible();
  d.Role = arSlider;
  d.Name = AccessibleName(Caption(), Hint());
  d.HasValue = true;
  d.Value = FValue;
  d.Min = FMinValue;
  d.Max = FMaxValue;
  d.Step = FIncrement;
  d.ValueSettable = true;
  return d;
}

bool TSlider::SetAccessibleValue(double Value) {
  // Refused when disabled or NaN; reporting false tells the caller nothing was set.
  if (!EffectivelyEnabled() || std::isnan(Value)) return false;
  // Clamped in double before lround so a huge request cannot overflow int. lround rounds halves
  // away from zero (57.5 gives 58), unlike RoundEven.
  SetValue(static_cast<int>(std::lround(
      std::clamp(Value, static_cast<double>(FMinValue), static_cast<double>(FMaxValue)))));
  return true;
}
