/*
 * A level bar control that composes its picture in the off-screen bitmap FBuffer and then copies
 * it to its own canvas in one draw. Draw lays down the bar picture (a tiled bitmap, one solid
 * colour, or a gradient cached in FBarImage), paints the unfilled part over it, then adds the
 * border and the centred position text. SetPosition redraws only when the visible result would
 * change, comparing against FDrawn, which Draw records after each composition. The published
 * properties are registered with their defaults at the end, with Min and Max ahead of Position.
 */
#include "controls/ALProgressBar.h"

#include <cstdlib>

#include "controls/GradientStep.h"
#include "platform/classes/Published.h"
#include "platform/graphics/ColorProperty.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Fills Image (made W by H) with copies of Picture from (0, 0), row by row; pieces beyond the
// image are clipped.
void Tile(TBitmap& Image, const TBitmap& Picture, int W, int H) {
  // The loops draw H / h + 1 rows and W / w + 1 columns, so the last row and column overhang; e.g.
  // W 200 and w 64 give 4 columns covering 256 pixels.
  Image.SetSize(W, H);
  const int w = Picture.Width();
  const int h = Picture.Height();
  for (int row = 0; row < H / h + 1; ++row)
    for (int column = 0; column < W / w + 1; ++column)
      Image.Canvas().Draw(column * w, row * h, Picture);
}

bool SizeIs(const TBitmap& Image, int W, int H) {
  return Image.Width() == W && Image.Height() == H;
}

}  // namespace

// ColorIndex is 1-based and becomes step ColorIndex - 1 of ColorCount - 1 steps; e.g. 5 colours
// turn indices 1..5 into steps 0..4 of 4. Any index outside 1..ColorCount throws, so a ColorCount
// of 0 always throws.
TColor GradientColor(TColor StartColor, TColor EndColor, int ColorIndex, int ColorCount) {
  if (ColorIndex < 1 || ColorIndex > ColorCount)
    throw ERangeError(Format("ColorIndex can't be less than 1 or greater than %d", ColorCount));
  const TColor s = ColorToRGB(StartColor);
  const TColor e = ColorToRGB(EndColor);
  // A run of one line has no step to take; it shows where it starts.
  if (ColorCount == 1) return s;
  return GradientStep(s, e, ColorIndex - 1, ColorCount - 1);
}

TALProgressBar::TALProgressBar(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Starts at 200 by 20 where it already is; the buffer's canvas takes the control's font so that
  // TextExtent measures the text as it will be drawn.
  SetBounds(Left(), Top(), 200, 20);
  FBuffer.Canvas().SetFont(Font());
}

void TALProgressBar::SetMin(int Value) {
  if (Change(FMin, Value)) AccessibleChanged(acValue);
}

void TALProgressBar::SetMax(int Value) {
  if (Change(FMax, Value)) AccessibleChanged(acValue);
}

void TALProgressBar::SetPosition(int Value) {
  // A value outside Min..Max is ignored, not clamped, so Position has to be set after the range it
  // falls in.
  if (Value == FPosition || Value > FMax || Value < FMin) return;
  FPosition = Value;
  // A level bar is set many times a second: a position that leaves the bar on the screen as it
  // is (no text, the same filled length at the same size) is not drawn again. Otherwise the
  // cached pictures still hold: only the composition changes.
  if (FShowPosText || DrawnBar() != FDrawn) Draw(false);
  AccessibleChanged(acValue);
}

void TALProgressBar::SetDirection(TProgressDirection Value) {
  Change(FDirection, Value);
}

void TALProgressBar::SetBarColorStyle(TBarColorStyle Value) {
  Change(FBarColorStyle, Value);
}

void TALProgressBar::SetBarColor1(TColor Value) {
  Change(FBarColor1, Value);
}

void TALProgressBar::SetBarColor2(TColor Value) {
  Change(FBarColor2, Value);
}

void TALProgressBar::SetBarColor3(TColor Value) {
  Change(FBarColor3, Value);
}

void TALProgressBar::SetBackgroundColor(TColor Value) {
  Change(FBackgroundColor, Value);
}

void TALProgressBar::SetBarBitmap(const TBitmap* Value) {
  if (Value != nullptr)
    FBarBitmap.Assign(*Value);
  else
    FBarBitmap.SetSize(0, 0);
  Changed();
}

void TALProgressBar::SetBackBitmap(const TBitmap* Value) {
  if (Value != nullptr)
    FBackBitmap.Assign(*Value);
  else
    FBackBitmap.SetSize(0, 0);
  Changed();
}

void TALProgressBar::SetShowBorder(bool Value) {
  Change(FShowBorder, Value);
}

void TALProgressBar::SetBorderColor1(TColor Value) {
  Change(FBorderColor1, Value);
}

void TALProgressBar::SetBorderColor2(TColor Value) {
  Change(FBorderColor2, Value);
}

void TALProgressBar::SetShowPosText(bool Value) {
  Change(FShowPosText, Value);
}

void TALProgressBar::SetPercentage(bool Value) {
  Change(FPercentage, Value);
}

void TALProgressBar::SetPosTextPrefix(const std::string& Value) {
  Change(FPosTextPrefix, Value);
}

void TALProgressBar::SetPosTextSuffix(const std::string& Value) {
  Change(FPosTextSuffix, Value);
}

void TALProgressBar::FontChanged() {
  FBuffer.Canvas().SetFont(Font());
  Draw(true);
}

void TALProgressBar::Paint() {
  Draw(true);
}

void TALProgressBar::Draw(bool Rebuild) {
  // The buffer follows the control's size on every draw, so a resize takes effect at the next
  // Draw.
  FBuffer.SetWidth(Width());
  FBuffer.SetHeight(Height());
  // While the stored form is read the properties are not all there yet.
  const bool loading = ComponentState().Contains(csLoading);
  if (!loading) DrawBar(Rebuild);
  // Border and text are drawn after the bar so that they sit on top of it.
  if (FShowBorder) DrawBorder();
  if (FShowPosText) DrawPosText();
  Canvas().Draw(0, 0, FBuffer);
  FDrawn = loading ? TDrawnBar{} : DrawnBar();
}

TALProgressBar::TDrawnBar TALProgressBar::DrawnBar() const {
  return {Width(), Height(), FilledLength()};
}

int TALProgressBar::BorderWidth() const {
  return FShowBorder ? 1 : 0;
}

int TALProgressBar::TrackLength() const {
  return (Horizontal() ? Width() : Height()) - 2 * BorderWidth();
}

// Filled pixels along the track, rounded half to even; e.g. Min 0, Max 100, Position 37 on a
// 200-pixel bar with a border (track 198) gives 73.26, so 73. A position at or below Min, or an
// empty range, fills nothing.
int TALProgressBar::FilledLength() const {
  if (FPosition <= FMin || FMax == FMin) return 0;
  const double filled =
      (double{1} * FPosition - FMin) / std::abs(double{1} * FMax - FMin) * TrackLength();
  return static_cast<int>(RoundHalfEven(filled));
}

// The unfilled part lies at the end away from where the bar grows; e.g. pdLeftToRight, width 200,
// border 1, 73 filled: 125 unfilled, from x 74 to 199. A filled length longer than the track makes
// the rectangle empty.
TRect TALProgressBar::UnfilledRect() const {
  const int border = BorderWidth();
  const int right = Width() - border;
  const int bottom = Height() - border;
  const int unfilled = TrackLength() - FilledLength();
  switch (FDirection) {
    case pdLeftToRight:
      return Rect(right - unfilled, border, right, bottom);
    case pdRightToLeft:
      return Rect(border, border, border + unfilled, bottom);
    case pdBottomToTop:
      return Rect(border, border, right, border + unfilled);
    case pdTopToBottom:
      return Rect(border, bottom - unfilled, right, bottom);
  }
  return {};
}

// The bar picture always covers the whole buffer first; the unfilled part is then painted over it.
// A bar bitmap takes precedence over the colour style.
void TALProgressBar::DrawBar(bool Rebuild) {
  const int width = Width();
  const int height = Height();
  TCanvas& c = FBuffer.Canvas();

  // A cache left at an older size (a resize whose repaint has not come yet) is rebuilt too.
  if (!FBarBitmap.Empty()) {
    if (Rebuild || !SizeIs(FBarImage, width, height)) Tile(FBarImage, FBarBitmap, width, height);
    c.Draw(0, 0, FBarImage);
  } else if (FBarColorStyle == cs1Color) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FBarColor1);
    c.FillRect(Rect(0, 0, width, height));
  } else {
    if (Rebuild || !SizeIs(FBarImage, width, height)) {
      FBarImage.SetSize(width, height);
      BuildGradient();
    }
    c.Draw(0, 0, FBarImage);
  }

  // A position beyond a Max lowered afterwards leaves nothing unfilled.
  const TRect unfilled = UnfilledRect();
  if (unfilled.IsEmpty()) return;

  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FBackgroundColor);
  c.FillRect(unfilled);
  if (!FBackBitmap.Empty()) {
    if (Rebuild || !SizeIs(FBackImage, width, height)) Tile(FBackImage, FBackBitmap, width, height);
    c.CopyRect(unfilled, FBackImage.Canvas(), unfilled);
  }
}

// Draws one line per pixel across the direction of growth into FBarImage, which DrawBar has
// already sized.
void TALProgressBar::BuildGradient() {
  const int W = FBarImage.Width();
  const int H = FBarImage.Height();
  const bool horizontal = Horizontal();
  const int full = horizontal ? W : H;
  const bool three = FBarColorStyle == cs3Colors;
  const int first = three ? full / 2 : full;
  // BarColor1 always sits where the bar starts to grow.
  const bool forward = FDirection == pdLeftToRight || FDirection == pdTopToBottom;
  TColor start1 = FBarColor1, end1 = FBarColor2, start2 = FBarColor2, end2 = FBarColor3;
  if (!forward) {
    start1 = three ? FBarColor3 : FBarColor2;
    end1 = three ? FBarColor2 : FBarColor1;
    end2 = FBarColor1;
  }

  TCanvas& c = FBarImage.Canvas();
  c.Pen().SetStyle(psSolid);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetWidth(1);
  const auto line = [&](int At, TColor Color) {
    c.Pen().SetColor(Color);
    if (horizontal) {
      c.MoveTo(At, 0);
      c.LineTo(At, H);
    } else {
      c.MoveTo(0, At);
      c.LineTo(W, At);
    }
  };
  // k counts from 1 to match GradientColor's 1-based index; its line sits at k - 1.
  for (int k = 1; k <= first; ++k) line(k - 1, GradientColor(start1, end1, k, first));
  if (three && full > first)
    for (int p = first + 1; p <= full; ++p)
      line(p - 1, GradientColor(start2, end2, p - first, full - first));
}

// A one-pixel frame: top and left in BorderColor1, bottom and right in BorderColor2. It is drawn
// over the bar's outer pixels, which BorderWidth keeps out of the track.
void TALProgressBar::DrawBorder() {
  const int W = Width();
  const int H = Height();
  TCanvas& c = FBuffer.Canvas();
  c.Pen().SetStyle(psSolid);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetWidth(1);
  c.Pen().SetColor(FBorderColor1);
  c.MoveTo(W - 1, 0);
  c.LineTo(0, 0);
  c.LineTo(0, H);
  c.Pen().SetColor(FBorderColor2);
  c.MoveTo(1, H - 1);
  c.LineTo(W - 1, H - 1);
  c.LineTo(W - 1, 0);
}

// The percentage is taken against Max alone, not Max less Min; e.g. Position 37 and Max 200 give
// 18.5, which rounds half to even to 18.
std::string TALProgressBar::PosText() const {
  long long number = FPosition;
  if (FPercentage) {
    // Against a Max of 0 there is no share to show; it reads as 0.
    number =
        FMax == 0 ? 0 : static_cast<long long>(RoundHalfEven(double{1} * FPosition / FMax * 100));
  }
  return FPosTextPrefix + std::to_string(number) + FPosTextSuffix;
}

void TALProgressBar::DrawPosText() {
  const std::string text = PosText();
  TCanvas& c = FBuffer.Canvas();
  const TSize size = c.TextExtent(text);
  c.Brush().SetStyle(bsClear);
  // The text is centred by halving both sizes; the clear brush leaves the bar visible around the
  // glyphs.
  c.TextOut(Width() / 2 - size.cx / 2, Height() / 2 - size.cy / 2, text);
}

// ---- published properties ----

namespace {

// A property equal to its default is not written. Min and Max come before Position, which is
// taken only inside them.
const TClassRegistration<TALProgressBar, TGraphicControl> ProgressBarClass(
    "TALProgressBar", [](TClassBuilder<TALProgressBar>& c) {
      using B = TALProgressBar;
      c.Integer("Min", &B::Min, &B::SetMin, 0);
      c.Integer("Max", &B::Max, &B::SetMax, 100);
      c.Integer("Position", &B::Position, &B::SetPosition, 0);
      c.Enumeration("Direction",
                    {"pdLeftToRight", "pdRightToLeft", "pdBottomToTop", "pdTopToBottom"},
                    &B::Direction, &B::SetDirection, pdLeftToRight);
      c.Enumeration("BarColorStyle", {"cs1Color", "cs2Colors", "cs3Colors"}, &B::BarColorStyle,
                    &B::SetBarColorStyle, cs3Colors);
      PublishColor(c, "BarColor1", &B::BarColor1, &B::SetBarColor1, clGreen);
      PublishColor(c, "BarColor2", &B::BarColor2, &B::SetBarColor2, clYellow);
      PublishColor(c, "BarColor3", &B::BarColor3, &B::SetBarColor3, clRed);
      PublishColor(c, "BackgroundColor", &B::BackgroundColor, &B::SetBackgroundColor, clBtnFace);
      // A bitmap's stored form; empty data (the default) empties it.
      c.Binary(
          "BarBitmap", [](B& x) { return BitmapData(x.BarBitmap()); },
          [](B& x, const std::string& Data) { x.SetBarBitmap(BitmapFromData(Data).get()); });
      c.Binary(
          "BackBitmap", [](B& x) { return BitmapData(x.BackBitmap()); },
          [](B& x, const std::string& Data) { x.SetBackBitmap(BitmapFromData(Data).get()); });
      c.Boolean("ShowBorder", &B::ShowBorder, &B::SetShowBorder, true);
      PublishColor(c, "BorderColor1", &B::BorderColor1, &B::SetBorderColor1, clBtnShadow);
      PublishColor(c, "BorderColor2", &B::BorderColor2, &B::SetBorderColor2, clBtnHighlight);
      c.Boolean("ShowPosText", &B::ShowPosText, &B::SetShowPosText, true);
      c.Boolean("Percentage", &B::Percentage, &B::SetPercentage, false);
      c.String("PosTextPrefix", &B::PosTextPrefix, &B::SetPosTextPrefix);
      c.String("PosTextSuffix", &B::PosTextSuffix, &B::SetPosTextSuffix);
    });

}  // namespace

// Reports the control as a level bar whose value is the position, within Min..Max in steps of 1.
TAccessibleDescription TALProgressBar::Accessible() const {
  TAccessibleDescription d = TGraphicControl::Accessible();
  d.Role = arLevelBar;
  d.Name = AccessibleName(Caption(), Hint());
  d.HasValue = true;
  d.Value = FPosition;
  d.Min = FMin;
  d.Max = FMax;
  d.Step = 1;
  return d;
}
