#include "controls/ALProgressBar.h"

#include <cmath>
#include <cstdlib>

#include "controls/GradientStep.h"
#include "platform/classes/Published.h"
#include "platform/graphics/ColorProperty.h"

namespace {

// Fills Image (made W by H) with copies of Picture from (0, 0), row by row; pieces beyond the
// image are clipped.
void Tile(TBitmap& Image, const TBitmap& Picture, int W, int H) {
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
  SetBounds(Left(), Top(), 200, 20);
  FBuffer.Canvas().SetFont(Font());
}

void TALProgressBar::SetMin(int Value) {
  if (FMin == Value) return;
  FMin = Value;
  Changed();
  AccessibleChanged(acValue);
}

void TALProgressBar::SetMax(int Value) {
  if (FMax == Value) return;
  FMax = Value;
  Changed();
  AccessibleChanged(acValue);
}

void TALProgressBar::SetPosition(int Value) {
  if (Value == FPosition || Value > FMax || Value < FMin) return;
  FPosition = Value;
  Draw(false);  // the cached pictures still hold: only the composition changes
  AccessibleChanged(acValue);
}

void TALProgressBar::SetDirection(TProgressDirection Value) {
  if (FDirection == Value) return;
  FDirection = Value;
  Changed();
}

void TALProgressBar::SetBarColorStyle(TBarColorStyle Value) {
  if (FBarColorStyle == Value) return;
  FBarColorStyle = Value;
  Changed();
}

void TALProgressBar::SetBarColor1(TColor Value) {
  if (FBarColor1 == Value) return;
  FBarColor1 = Value;
  Changed();
}

void TALProgressBar::SetBarColor2(TColor Value) {
  if (FBarColor2 == Value) return;
  FBarColor2 = Value;
  Changed();
}

void TALProgressBar::SetBarColor3(TColor Value) {
  if (FBarColor3 == Value) return;
  FBarColor3 = Value;
  Changed();
}

void TALProgressBar::SetBackgroundColor(TColor Value) {
  if (FBackgroundColor == Value) return;
  FBackgroundColor = Value;
  Changed();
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
  if (FShowBorder == Value) return;
  FShowBorder = Value;
  Changed();
}

void TALProgressBar::SetBorderColor1(TColor Value) {
  if (FBorderColor1 == Value) return;
  FBorderColor1 = Value;
  Changed();
}

void TALProgressBar::SetBorderColor2(TColor Value) {
  if (FBorderColor2 == Value) return;
  FBorderColor2 = Value;
  Changed();
}

void TALProgressBar::SetShowPosText(bool Value) {
  if (FShowPosText == Value) return;
  FShowPosText = Value;
  Changed();
}

void TALProgressBar::SetPercentage(bool Value) {
  if (FPercentage == Value) return;
  FPercentage = Value;
  Changed();
}

void TALProgressBar::SetPosTextPrefix(const std::string& Value) {
  if (FPosTextPrefix == Value) return;
  FPosTextPrefix = Value;
  Changed();
}

void TALProgressBar::SetPosTextSuffix(const std::string& Value) {
  if (FPosTextSuffix == Value) return;
  FPosTextSuffix = Value;
  Changed();
}

void TALProgressBar::FontChanged() {
  FBuffer.Canvas().SetFont(Font());
  Draw(true);
}

void TALProgressBar::Paint() {
  Draw(true);
}

void TALProgressBar::Draw(bool Rebuild) {
  FBuffer.SetWidth(Width());
  FBuffer.SetHeight(Height());
  // While the stored form is read the properties are not all there yet.
  if (!ComponentState().Contains(csLoading)) DrawBar(Rebuild);
  if (FShowBorder) DrawBorder();
  if (FShowPosText) DrawPosText();
  Canvas().Draw(0, 0, FBuffer);
}

void TALProgressBar::DrawBar(bool Rebuild) {
  const int W = Width();
  const int H = Height();
  TCanvas& c = FBuffer.Canvas();

  // A cache left at an older size (a resize whose repaint has not come yet) is rebuilt too.
  if (!FBarBitmap.Empty()) {
    if (Rebuild || !SizeIs(FBarImage, W, H)) Tile(FBarImage, FBarBitmap, W, H);
    c.Draw(0, 0, FBarImage);
  } else if (FBarColorStyle == cs1Color) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FBarColor1);
    c.FillRect(Rect(0, 0, W, H));
  } else {
    if (Rebuild || !SizeIs(FBarImage, W, H)) {
      FBarImage.SetSize(W, H);
      BuildGradient();
    }
    c.Draw(0, 0, FBarImage);
  }

  const int o = FShowBorder ? 1 : 0;
  const int R = W - o;
  const int B = H - o;
  const int L = (Horizontal() ? W : H) - 2 * o;
  int filled = 0;
  if (FMin < FPosition && FMax != FMin) {
    const double part = (double{1} * FPosition - FMin) / std::abs(double{1} * FMax - FMin) * L;
    filled = static_cast<int>(std::nearbyint(part));  // ties to even
  }
  const int U = L - filled;
  TRect unfilled;
  switch (FDirection) {
    case pdLeftToRight:
      unfilled = Rect(R - U, o, R, B);
      break;
    case pdRightToLeft:
      unfilled = Rect(o, o, o + U, B);
      break;
    case pdBottomToTop:
      unfilled = Rect(o, o, R, o + U);
      break;
    case pdTopToBottom:
      unfilled = Rect(o, B - U, R, B);
      break;
  }
  // A position beyond a Max lowered afterwards leaves nothing unfilled.
  if (unfilled.IsEmpty()) return;

  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FBackgroundColor);
  c.FillRect(unfilled);
  if (!FBackBitmap.Empty()) {
    if (Rebuild || !SizeIs(FBackImage, W, H)) Tile(FBackImage, FBackBitmap, W, H);
    c.CopyRect(unfilled, FBackImage.Canvas(), unfilled);
  }
}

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
  for (int k = 1; k <= first; ++k) line(k - 1, GradientColor(start1, end1, k, first));
  if (three && full > first)
    for (int p = first + 1; p <= full; ++p)
      line(p - 1, GradientColor(start2, end2, p - first, full - first));
}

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

std::string TALProgressBar::PosText() const {
  long long number = FPosition;
  if (FPercentage) {
    // Against a Max of 0 there is no share to show; it reads as 0.
    number = FMax == 0 ? 0
                       : static_cast<long long>(
                             std::nearbyint(double{1} * FPosition / FMax * 100));  // ties to even
  }
  return FPosTextPrefix + std::to_string(number) + FPosTextSuffix;
}

void TALProgressBar::DrawPosText() {
  const std::string text = PosText();
  TCanvas& c = FBuffer.Canvas();
  const TSize size = c.TextExtent(text);
  c.Brush().SetStyle(bsClear);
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
