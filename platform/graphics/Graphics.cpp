/*
 * Implements the colour, pen, brush, font, bitmap and canvas types declared in Graphics.h, plus
 * the colour name table and the stored-form registration of TFont. Pen, brush, font and graphic
 * setters call Changed only when a value really changes, so OnChange listeners see real edits.
 * Each canvas drawing call follows the same order: open a TPainter on the canvas, return if it is
 * not Ready, limit the work to CanvasClip, write pixels through Plot, Span, CopySpan or Each, and
 * end with Touch on the affected rectangle. Colours are resolved to pixel words through ColorToRGB
 * and the fixed SystemColors table.
 */
#include "platform/graphics/Graphics.h"

#include "platform/classes/Published.h"
#include "platform/graphics/CanvasPainter.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
using graphics_detail::RgbMask;

// The system colours as a classic desktop theme sets them.
constexpr std::array<TColor, 25> SystemColors = {
    RGB(212, 208, 200),  // scroll bar
    RGB(58, 110, 165),   // desktop
    RGB(10, 36, 106),    // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(212, 208, 200),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(212, 208, 200),  // active border
    RGB(212, 208, 200),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(10, 36, 106),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(212, 208, 200),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(212, 208, 200),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(64, 64, 64),     // 3D dark shadow
    RGB(212, 208, 200),  // 3D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
};

// On/off run lengths of the styled pens, in pixels along the line.
const std::vector<int>& DashPattern(TPenStyle Style) {
  // The solid pattern is empty, and LineTo treats an empty pattern as drawing every pixel. psClear
  // also falls through to it, but LineTo returns before asking. Dash is 18 pixels on and 6 off, a
  // period of 24.
  static const std::vector<int> solid, dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6},
      dashdotdot{9, 3, 3, 3, 3, 3};
  switch (Style) {
    case psDash:
      return dash;
    case psDot:
      return dot;
    case psDashDot:
      return dashdot;
    case psDashDotDot:
      return dashdotdot;
    default:
      return solid;
  }
}

// A rectangle from wide coordinates, each cut to the range of int.
TRect ClampedRect(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
  // Sums such as X + Width are formed in 64 bits and can leave int range, so each edge is clamped
  // rather than wrapped.
  auto cut = [](int64_t v) {
    return static_cast<int>(
        std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  return {cut(Left), cut(Top), cut(Right), cut(Bottom)};
}

}  // namespace

TColor ColorToRGB(TColor Color) {
  // Only values whose top byte is 0xFF are system colours, so clNone and clDefault come back
  // unchanged. The low byte indexes the table: clBtnFace, 0xFF00000F, gives index 15, which is
  // RGB(212, 208, 200).
  if ((Color & 0xFF000000) != clSystemColor) return Color;
  const uint32_t index = Color & 0xFF;
  return index < SystemColors.size() ? SystemColors[index] : clBlack;
}

// ---- pen, brush, font ----

void TPen::SetColor(TColor Value) {
  // Returning early on an equal value keeps OnChange from firing for no-op assignments. The other
  // setters follow the same pattern.
  if (FColor == Value) return;
  FColor = Value;
  Changed();
}
void TPen::SetStyle(TPenStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Changed();
}
void TPen::SetWidth(int Value) {
  // The width is clamped before the comparison, so SetWidth(0) on a pen of width 1 is no change.
  Value = std::max(Value, 1);
  if (FWidth == Value) return;
  FWidth = Value;
  Changed();
}
void TPen::SetMode(TPenMode Value) {
  if (FMode == Value) return;
  FMode = Value;
  Changed();
}
// There is no equality check here, unlike TFont::Assign, so Changed fires even when Source matches
// this pen.
void TPen::Assign(const TPen& Source) {
  FColor = Source.FColor;
  FStyle = Source.FStyle;
  FWidth = Source.FWidth;
  FMode = Source.FMode;
  Changed();
}

void TBrush::SetColor(TColor Value) {
  // An equal colour still counts as a change while the brush is clear, because setting the colour
  // also switches the style back to solid.
  if (FColor == Value && FStyle == bsSolid) return;
  FColor = Value;
  FStyle = bsSolid;  // choosing a colour makes the brush paint again
  Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Changed();
}
void TBrush::Assign(const TBrush& Source) {
  FColor = Source.FColor;
  FStyle = Source.FStyle;
  Changed();
}

void TFont::SetName(const std::string& Value) {
  if (FName == Value) return;
  FName = Value;
  Changed();
}
void TFont::SetSize(int Value) {
  if (FSize == Value) return;
  FSize = Value;
  Changed();
}
int TFont::Height() const {
  // Points become pixels at 96 per inch, negated. Size 9 gives 9 * 96 / 72 = 12, so Height is -12.
  return -MulDiv(FSize, PixelsPerInch, 72);
}
void TFont::SetHeight(int Value) {
  // The inverse of Height: SetHeight(-12) gives -MulDiv(-12, 72, 96) = 9 points.
  SetSize(-MulDiv(Value, 72, PixelsPerInch));
}
void TFont::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  Changed();
}
void TFont::SetStyle(TFontStyles Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Changed();
}
void TFont::Assign(const TFont& Source) {
  // Comparing first means assigning an equal font raises no OnChange.
  if (*this == Source) return;
  FName = Source.FName;
  FSize = Source.FSize;
  FColor = Source.FColor;
  FStyle = Source.FStyle;
  Changed();
}
bool TFont::operator==(const TFont& Other) const {
  return FName == Other.FName && FSize == Other.FSize && FColor == Other.FColor &&
         FStyle == Other.FStyle;
}

// ---- graphic and bitmap ----

void TGraphic::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Changed();
}

// Reads in 64 KB chunks until Read returns 0 or less. An exhausted stream yields an empty vector.
std::vector<uint8_t> ReadRemaining(TStream& Stream) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    const int32_t n = Stream.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

void TGraphic::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> bytes = ReadRemaining(Stream);
  // The whole remainder is buffered, so the format loader always sees the complete encoded picture
  // at once.
  LoadFromBytes(bytes.data(), bytes.size());
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  // The stream is opened outside the try block, so errors from opening propagate unchanged. Only
  // EInvalidGraphic is rethrown, with the file name prefixed to its message.
  TFileStream file(FileName, fmOpenRead);
  try {
    LoadFromStream(file);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic(
        Format("Cannot load picture \"%s\": %s", FileName.c_str(), e.Message().c_str()));
  }
}

namespace {

// The canvas of a TBitmap draws straight onto that bitmap's pixels. The origin is (0, 0), the clip
// is the full bitmap read afresh on every call, and the scale is left at its default of 1.
class TBitmapCanvas final : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap& Owner) : FOwner(Owner) {}

 protected:
  TSurface Surface() override { return {&FOwner, {0, 0}, {0, 0, FOwner.Width(), FOwner.Height()}}; }

 private:
  // The canvas is owned by its bitmap's FCanvas member, so this reference lives exactly as long as
  // the canvas does.
  TBitmap& FOwner;
};

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int AWidth, int AHeight) {
  SetSize(AWidth, AHeight);
}
TBitmap::~TBitmap() = default;

// The copy starts as an empty bitmap with no canvas; Assign then fills in pixels, size and
// transparency.
std::unique_ptr<TGraphic> TBitmap::Clone() const {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(*this);
  return copy;
}

void TBitmap::Assign(const TBitmap& Source) {
  // The self-check matters because the copy would otherwise be a pointless round-trip. FCanvas is
  // deliberately not copied, so each bitmap keeps its own canvas, and Changed always fires.
  if (&Source == this) return;
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FPixels = Source.FPixels;
  FTransparent = Source.FTransparent;
  FTransparentColor = Source.FTransparentColor;
  Changed();
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  // Negative sizes are clamped before the comparison, so SetSize(-3, -3) on an empty bitmap is no
  // change.
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  // The pixels first: when they cannot be had, the bitmap stays as it was.
  std::vector<uint32_t> pixels(static_cast<size_t>(AWidth) * AHeight, 0xFFFFFF);
  // After the swap, the old pixels are released when the local vector dies. No content survives a
  // resize, even when only one dimension changes.
  FPixels.swap(pixels);
  FWidth = AWidth;
  FHeight = AHeight;
  Changed();
}

TCanvas& TBitmap::Canvas() {
  // The canvas is created on first use and then kept for the life of the bitmap.
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(*this);
  return *FCanvas;
}

TColor TBitmap::TransparentColor() const {
  // clDefault is the sentinel for "not set", meaning fall back to a pixel. An empty bitmap has no
  // pixel to use, so it reports clDefault.
  if (FTransparentColor != clDefault) return FTransparentColor;
  if (FWidth == 0 || FHeight == 0) return clDefault;
  // Rows are stored top-down, so row FHeight - 1 is the bottom row and this is the bottom-left
  // pixel, converted from a pixel word back into a TColor.
  return PixelToColor(Pixel(0, FHeight - 1));
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (FTransparentColor == Value) return;
  FTransparentColor = Value;
  Changed();
}

void TBitmap::Draw(TCanvas& Canvas, int X, int Y) const {
  // An empty Source means the whole bitmap, and clNone turns colour-keying off in DrawTransparent.
  Canvas.DrawTransparent(X, Y, *this, {}, FTransparent ? TransparentColor() : clNone);
}

TArgbImage TBitmap::AlphaImage() const {
  TArgbImage image{FWidth, FHeight, {}};
  image.Pixels.reserve(FPixels.size());
  // Keying needs at least one pixel, because TransparentColor returns clDefault for an empty
  // bitmap.
  const bool keyed = FTransparent && FWidth > 0 && FHeight > 0;
  const uint32_t key = keyed ? ColorToPixel(TransparentColor()) : 0;
  for (const uint32_t pixel : FPixels) {
    const uint32_t rgb = pixel & RgbMask;
    // A keyed pixel becomes 0, which is premultiplied transparent black. Every other pixel gets
    // alpha 255 over its RGB, for example 0x00123456 becomes 0xFF123456.
    image.Pixels.push_back(keyed && rgb == key ? 0 : 0xFF000000 | rgb);
  }
  return image;
}

// ---- canvas ----

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int X, int Y) {
  FPenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y) {
  // The pen position moves even when nothing is drawn: with a clear pen, an unready painter, or a
  // zero-length line.
  const TPoint from = FPenPos;
  FPenPos = {X, Y};
  if (FPen.Style() == psClear) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  const uint32_t pixel = ColorToPixel(FPen.Color());
  const int w = FPen.Width();
  // The pen square covers pixels m - lead through m - lead + w - 1. Width 3 gives lead 1
  // (m-1..m+1); width 4 gives lead 1 (m-1..m+2).
  const int lead = (w - 1) / 2;
  const std::vector<int>& pattern = DashPattern(FPen.Style());

  // Bresenham from the start point, the end point left out: of the n pixels, pixel k lies k
  // steps along the major axis and floor((2 * minor * k + n) / (2 * n)) along the minor one.
  // That lets the drawing begin and end where the pen can reach the clip rectangle.
  const int64_t dx = int64_t{X} - from.X, dy = int64_t{Y} - from.Y;
  // n is the number of pixels drawn, since the end point is excluded. From (0,0) to (5,2): n = 5
  // and minor = 2, so minor_at(k) for k = 0..4 is 0, 0, 1, 1, 2.
  const int64_t n = std::max(std::abs(dx), std::abs(dy));
  if (n == 0) return;
  // When |dx| equals |dy| the line is treated as x-major.
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const int64_t minor = x_major ? std::abs(dy) : std::abs(dx);
  const int64_t major_start = x_major ? from.X : from.Y;
  const int major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int64_t minor_start = x_major ? from.Y : from.X;
  const int minor_step = (x_major ? dy : dx) < 0 ? -1 : 1;
  // minor * k < 2^64 (both below 2^32), so it is exact in 64 unsigned bits on every machine;
  // with minor * k = q * n + r, the floor above is q, plus one when 2 * r >= n.
  auto minor_at = [&](int64_t k) {
    const uint64_t product = static_cast<uint64_t>(minor) * static_cast<uint64_t>(k);
    const uint64_t q = product / static_cast<uint64_t>(n), r = product % static_cast<uint64_t>(n);
    return static_cast<int64_t>(q + (2 * r >= static_cast<uint64_t>(n) ? 1 : 0));
  };
  // The pixels whose pen square can meet the clip along the major axis.
  const TRect clip = p.CanvasClip();
  // A pixel's pen square meets the clip range [L, R) exactly when its major coordinate lies in [L
  // + lead - w + 1, R - 1 + lead]. For width 1 that reduces to [L, R - 1].
  const int64_t lo = int64_t{x_major ? clip.Left : clip.Top} + lead - w + 1;
  const int64_t hi = int64_t{x_major ? clip.Right : clip.Bottom} + lead - 1;
  // Converts the coordinate range to a range of step numbers k. A negative step has m = start - k,
  // so the bounds swap roles.
  int64_t first = major_step > 0 ? lo - major_start : major_start - hi;
  int64_t last = major_step > 0 ? hi - major_start : major_start - lo;
  // Steps are also limited to 0..n-1, which keeps the end point undrawn.
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, n - 1);
  if (first > last) return;

  size_t run = 0;
  int64_t left_in_run = 0;
  if (!pattern.empty()) {
    int64_t period = 0;
    for (int length : pattern) period += length;
    // The pattern is phased from the start point, so clipping does not shift the dashes. For dash
    // {18, 6} with first = 50: into = 50 % 24 = 2, which gives run 0 with 16 pixels left in it.
    int64_t into = first % period;
    while (into >= pattern[run]) into -= pattern[run++];
    left_in_run = pattern[run] - into;
  }
  for (int64_t k = first; k <= last; ++k) {
    // Even run indices are the "on" runs of the pattern.
    if (pattern.empty() || run % 2 == 0) {
      const int64_t major = major_start + major_step * k;
      const int64_t other = minor_start + minor_step * minor_at(k);
      const int x = static_cast<int>(x_major ? major : other) - lead;
      const int y = static_cast<int>(x_major ? other : major) - lead;
      for (int j = 0; j < w; ++j)
        for (int i = 0; i < w; ++i) p.Plot(x + i, y + j, pixel, FPen.Mode());
    }
    // Moves to the next run when the current one is used up, wrapping to run 0 after the last.
    if (!pattern.empty() && --left_in_run == 0) {
      run = (run + 1) % pattern.size();
      left_in_run = pattern[run];
    }
  }
  // The touched box spans both end points' pen squares, including the undrawn end point, and is
  // clamped because the sums can leave int range.
  p.Touch(ClampedRect(std::min<int64_t>(from.X, X) - lead, std::min<int64_t>(from.Y, Y) - lead,
                      std::max<int64_t>(from.X, X) - lead + w,
                      std::max<int64_t>(from.Y, Y) - lead + w));
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  // Corners may be given in either order; they are normalised so X1 <= X2 and Y1 <= Y2.
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  TPainter p(*this);
  if (!p.Ready()) return;
  const bool outline = FPen.Style() != psClear;
  if (!outline) {
    --X2;
    --Y2;
  }
  // The pen width is capped at half the rectangle's width (at least 1), and the height does not
  // enter the cap. For X1 = 0, X2 = 5 and pen width 10: (5 + 1) / 2 = 3. A clear pen gives w = 0.
  const int w = outline ? static_cast<int>(std::min<int64_t>(
                              FPen.Width(), std::max<int64_t>((int64_t{X2} - X1 + 1) / 2, 1)))
                        : 0;
  const TPenMode mode = FPen.Mode();
  const TRect clip = p.CanvasClip();
  const int top = std::max(Y1, clip.Top), bottom = std::min(Y2, clip.Bottom);
  if (FBrush.Style() != bsClear) {
    const uint32_t fill = ColorToPixel(FBrush.Color());
    // The fill rows start below the top band of w rows and stop above the bottom band, both cut to
    // the clip.
    for (int64_t y = std::max<int64_t>(int64_t{Y1} + w, top);
         y < std::min<int64_t>(int64_t{Y2} - w, bottom); ++y)
      p.Span(X1 + w, X2 - w, static_cast<int>(y), fill, mode);
  }
  if (outline) {
    const uint32_t pen = ColorToPixel(FPen.Color());
    for (int y = top; y < bottom; ++y) {
      // The top w rows and the bottom w rows are drawn full width; every other row gets only the
      // two side strips. With w = 2, Y1 = 0 and Y2 = 10, rows 0, 1, 8 and 9 are full.
      const bool band = int64_t{y} < int64_t{Y1} + w || int64_t{y} >= int64_t{Y2} - w;
      if (band) {
        p.Span(X1, X2, y, pen, mode);
      } else {
        // The min and max stop the left and right strips from crossing each other on narrow
        // rectangles.
        p.Span(X1, std::min(X1 + w, X2), y, pen, mode);
        p.Span(std::max(X2 - w, X1 + w), X2, y, pen, mode);
      }
    }
  }
  p.Touch({X1, Y1, X2, Y2});
}

void TCanvas::FillRect(const TRect& R) {
  // A clear brush returns before any painter is made. The pen mode is ignored; the fill always
  // uses pmCopy.
  if (FBrush.Style() == bsClear) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  const uint32_t fill = ColorToPixel(FBrush.Color());
  const TRect visible = IntersectRect(R, p.CanvasClip());
  for (int y = visible.Top; y < visible.Bottom; ++y)
    p.Span(visible.Left, visible.Right, y, fill, pmCopy);
  p.Touch(visible);
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  const bool outline = FPen.Style() != psClear;
  if (!outline) {
    --X2;
    --Y2;
  }
  // After the clear-pen shrink, a box with no width or height draws nothing, for example a 1x1 box
  // with a clear pen.
  if (X2 <= X1 || Y2 <= Y1) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  // Using double avoids int overflow on far-apart corners. The box (0, 0, 10, 6) gives centre (5,
  // 3) and semi-axes a = 5, b = 3.
  const double cx = (static_cast<double>(X1) + X2) / 2, cy = (static_cast<double>(Y1) + Y2) / 2;
  const double a = (static_cast<double>(X2) - X1) / 2, b = (static_cast<double>(Y2) - Y1) / 2;
  const double w = outline ? FPen.Width() : 0;
  // Tests the pixel's centre (x + 0.5, y + 0.5). Non-positive radii give an empty ellipse, so a
  // pen wider than a semi-axis turns the whole shape into outline.
  auto inside = [&](int x, int y, double ra, double rb) {
    if (ra <= 0 || rb <= 0) return false;
    const double u = (x + 0.5 - cx) / ra, v = (y + 0.5 - cy) / rb;
    return u * u + v * v <= 1.0;
  };
  const uint32_t fill = ColorToPixel(FBrush.Color());
  const uint32_t pen = ColorToPixel(FPen.Color());
  const bool filled = FBrush.Style() != bsClear;
  // Clip the scan to the target first: a huge ellipse costs only its visible part.
  const TRect visible = IntersectRect({X1, Y1, X2, Y2}, p.CanvasClip());
  for (int y = visible.Top; y < visible.Bottom; ++y) {
    for (int x = visible.Left; x < visible.Right; ++x) {
      if (!inside(x, y, a, b)) continue;
      // The outline is the ring between the outer ellipse and the inner one shrunk by w. With a
      // clear pen w is 0, so every inside pixel is fill; the fill uses the pen's mode too.
      if (inside(x, y, a - w, b - w)) {
        if (filled) p.Plot(x, y, fill, FPen.Mode());
      } else {
        p.Plot(x, y, pen, FPen.Mode());
      }
    }
  }
  p.Touch({X1, Y1, X2, Y2});
}

void TCanvas::Draw(int X, int Y, const TGraphic& Graphic) {
  // The graphic decides how it is drawn; for example, TBitmap::Draw calls back into
  // DrawTransparent.
  Graphic.Draw(*this, X, Y);
}

void TCanvas::DrawTransparent(int X, int Y, const TBitmap& Bitmap, TRect Source,
                              TColor Transparent) {
  // Source (-5, -5, 10, 10) on an 8x8 bitmap becomes (0, 0, 8, 8).
  if (Source.Width() == 0 || Source.Height() == 0) Source = {0, 0, Bitmap.Width(), Bitmap.Height()};
  Source = IntersectRect(Source, {0, 0, Bitmap.Width(), Bitmap.Height()});
  if (Source.IsEmpty()) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  const bool keyed = Transparent != clNone;
  const uint32_t key = keyed ? ColorToPixel(Transparent) : 0;
  // Destination (x, y) takes source (x - X + Source.Left, y - Y + Source.Top).
  const TRect visible = IntersectRect(
      ClampedRect(X, Y, int64_t{X} + Source.Width(), int64_t{Y} + Source.Height()), p.CanvasClip());
  const auto transparent = [&](uint32_t Pixel) { return keyed && Pixel == key; };
  for (int y = visible.Top; y < visible.Bottom; ++y) {
    // Points at the source pixel of the first visible column in this row.
    const uint32_t* row = Bitmap.ScanLine(y - Y + Source.Top) + (visible.Left - X + Source.Left);
    p.CopySpan(visible.Left, y, row, visible.Width(), transparent);
  }
  p.Touch(visible);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& SourceCanvas, const TRect& Source) {
  if (Dest.IsEmpty() || Source.IsEmpty()) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  TSurface from = SourceCanvas.Surface();
  // A source canvas with no bitmap copies nothing.
  if (from.Bitmap == nullptr) return;
  const int ds = p.Scale(), ss = std::max(from.Scale, 1);
  // Only the destination pixels inside the clip, and only the source pixels they come from.
  const TRect target = IntersectRect(Dest, p.CanvasClip());
  if (target.IsEmpty()) return;
  const int64_t sw = int64_t{Source.Right} - Source.Left, sh = int64_t{Source.Bottom} - Source.Top;
  const int64_t dw = int64_t{Dest.Right} - Dest.Left, dh = int64_t{Dest.Bottom} - Dest.Top;
  // The source pixel of a target pixel, in the source's bitmap. On scaled surfaces the device
  // pixels within a canvas pixel map onto those within its source pixel, so that text copied
  // between surfaces of one scale keeps its detail.
  auto source_x = [&](int x, int i) {
    // Nearest-pixel mapping by integer division. With Source (0, 0, 10, 10) and Dest (0, 0, 20,
    // 20), x = 7 maps to 7 * 10 / 20 = 3. With ss = ds = 2, device pixel i of a canvas pixel maps
    // to device pixel i of its source pixel.
    return (Source.Left + (int64_t{x} - Dest.Left) * sw / dw + from.Origin.X) * ss + i * ss / ds;
  };
  auto source_y = [&](int y, int j) {
    return (Source.Top + (int64_t{y} - Dest.Top) * sh / dh + from.Origin.Y) * ss + j * ss / ds;
  };
  // Take the source pixels first, so a copy within one canvas reads them unchanged.
  const TRect readable = IntersectRect(
      {0, 0, from.Bitmap->Width(), from.Bitmap->Height()},
      ClampedRect(source_x(target.Left, 0), source_y(target.Top, 0),
                  source_x(target.Right - 1, ds - 1) + 1, source_y(target.Bottom - 1, ds - 1) + 1));
  if (readable.IsEmpty()) return;
  // Copied pixels are masked to RGB, so the unused high byte of every written pixel becomes 0.
  std::vector<uint32_t> pixels(static_cast<size_t>(readable.Width()) * readable.Height());
  for (int y = readable.Top; y < readable.Bottom; ++y)
    for (int x = readable.Left; x < readable.Right; ++x)
      pixels[static_cast<size_t>(y - readable.Top) * readable.Width() + (x - readable.Left)] =
          from.Bitmap->Pixel(x, y) & RgbMask;
  // Writes go straight into the destination rows rather than through Plot, so pen modes do not
  // apply and each device pixel is set individually.
  TBitmap& to = *p.Target();
  for (int y = target.Top; y < target.Bottom; ++y) {
    for (int j = 0; j < ds; ++j) {
      const int64_t sy = source_y(y, j);
      // Device rows and columns whose source lies outside the readable area keep their current
      // pixels.
      if (sy < readable.Top || sy >= readable.Bottom) continue;
      // The device row is (canvas row + origin) * ds + j.
      uint32_t* row = to.ScanLine((y + p.Origin().Y) * ds + j);
      for (int x = target.Left; x < target.Right; ++x) {
        for (int i = 0; i < ds; ++i) {
          const int64_t sx = source_x(x, i);
          if (sx < readable.Left || sx >= readable.Right) continue;
          row[(x + p.Origin().X) * ds + i] =
              pixels[static_cast<size_t>(sy - readable.Top) * readable.Width() +
                     static_cast<size_t>(sx - readable.Left)];
        }
      }
    }
  }
  p.Touch(target);
}

void TCanvas::DrawFocusRect(const TRect& R) {
  if (R.IsEmpty()) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  // Each border pixel once, so the corners are not inverted twice.
  auto dot = [&](int x, int y) {
    // For negative odd sums, (x + y) % 2 is -1, so those pixels are skipped too, keeping one
    // checkerboard across the origin.
    if ((x + y) % 2 == 0) p.Plot(x, y, 0, pmNot);
  };
  const TRect visible = IntersectRect(R, p.CanvasClip());
  if (visible.IsEmpty()) return;
  // The top row and the bottom row; the bottom row is drawn only when R is more than one row tall,
  // so a one-row R is inverted only once.
  for (int x = visible.Left; x < visible.Right; ++x) {
    dot(x, R.Top);
    if (R.Bottom - 1 > R.Top) dot(x, R.Bottom - 1);
  }
  // The side columns leave out the top and bottom rows already done, so each corner is inverted
  // only once.
  for (int y = std::max(visible.Top, R.Top + 1); y < std::min(visible.Bottom, R.Bottom - 1); ++y) {
    dot(R.Left, y);
    if (R.Right - 1 > R.Left) dot(R.Right - 1, y);
  }
  p.Touch(R);
}

TColor TCanvas::Pixels(int X, int Y) {
  const TSurface s = Surface();
  const TPoint p{X + s.Origin.X, Y + s.Origin.Y};
  // Clip is in surface pixels, which already include the origin, so the point is shifted before
  // the test. With no bitmap, or outside the clip, the result is clNone.
  if (s.Bitmap == nullptr || !s.Clip.Contains(p)) return clNone;
  const int scale = std::max(s.Scale, 1);
  // On a scaled surface, this reads the top-left device pixel of the block the canvas pixel
  // covers.
  return PixelToColor(s.Bitmap->Pixel(p.X * scale, p.Y * scale));
}

void TCanvas::SetPixel(int X, int Y, TColor Color) {
  TPainter p(*this);
  if (!p.Ready()) return;
  p.Plot(X, Y, ColorToPixel(Color), pmCopy);
  p.Touch(Bounds(X, Y, 1, 1));
}

TRect TCanvas::ClipRect() {
  const TSurface s = Surface();
  if (s.Bitmap == nullptr) return {};
  // Shifts the clip from surface to canvas coordinates. Origin (10, 20) with clip (10, 20, 110,
  // 70) gives (0, 0, 100, 50).
  return s.Clip.Offset(-s.Origin.X, -s.Origin.Y);
}

void TCanvas::DrawAlpha(int X, int Y, int Width, int Height, const uint32_t* Pixels) {
  TPainter p(*this);
  if (!p.Ready()) return;
  const TRect visible =
      IntersectRect(ClampedRect(X, Y, int64_t{X} + Width, int64_t{Y} + Height), p.CanvasClip());
  for (int ty = visible.Top; ty < visible.Bottom; ++ty) {
    for (int tx = visible.Left; tx < visible.Right; ++tx) {
      // Indexes the picture by its own coordinates, with Width words per row.
      const uint32_t s = Pixels[static_cast<size_t>(ty - Y) * Width + static_cast<size_t>(tx - X)];
      const uint32_t a = s >> 24;
      // Fully transparent pixels are skipped, and fully opaque ones are copied without blending.
      if (a == 0) continue;
      if (a == 255) {
        p.Plot(tx, ty, s & RgbMask, pmCopy);
        continue;
      }
      // Each device pixel under the picture's pixel blends with what it holds.
      p.Each(tx, ty, [&](uint32_t d) {
        uint32_t out = 0;
        // Blends blue, green and red (shifts 0, 8, 16) as a premultiplied over: s + d * (255 - a)
        // / 255, rounded and capped at 255. With a = 128, s = 64 and d = 200: 64 + 25527 / 255 =
        // 164. The high byte of the result is 0.
        for (int shift = 0; shift <= 16; shift += 8) {
          const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
          out |= std::min<uint32_t>(255, sc + (dc * (255 - a) + 127) / 255) << shift;
        }
        return out;
      });
    }
  }
  p.Touch(visible);
}

namespace {

struct TColorName {
  const char* Name;
  TColor Color;
};
// ColorToIdent returns the first entry in this order whose value matches.
constexpr TColorName ColorNames[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
};

}  // namespace

std::optional<TColor> IdentToColor(const std::string& Ident) {
  for (const TColorName& n : ColorNames) {
    // A linear scan of the 43 names, using SameName for the comparison.
    if (SameName(n.Name, Ident)) return n.Color;
  }
  return std::nullopt;
}

std::optional<std::string> ColorToIdent(TColor Color) {
  for (const TColorName& n : ColorNames) {
    // An exact match on the raw value, without resolving system colours, so plain 0x0000FF is
    // written as "clRed". Values with no name give nullopt and are written as numbers.
    if (n.Color == Color) return std::string(n.Name);
  }
  return std::nullopt;
}

namespace {

// Colours are stored as 32-bit signed integers: system colours come out negative.
int32_t StoredColor(TColor C) {
  // clBtnFace, 0xFF00000F, is stored as -16777201.
  return static_cast<int32_t>(C);
}

// Publishes Name, Size, Height, Color and Style of TFont for stored forms, with defaults "Sans", 8
// and clWindowText where given.
const TClassRegistration<TFont> FontClass("TFont", [](TClassBuilder<TFont>& c) {
  c.String("Name", &TFont::Name, &TFont::SetName, "Sans");
  // Size is what the font keeps; Height is read too, but writing it as well would say the
  // same thing twice, less exactly.
  c.Integer("Size", &TFont::Size, &TFont::SetSize, 8);
  c.Integer("Height", &TFont::Height, &TFont::SetHeight).Stored([](TFont&) { return false; });
  c.Integer(
       "Color", [](TFont& f) { return StoredColor(f.Color()); },
       [](TFont& f, int32_t v) { f.SetColor(static_cast<TColor>(v)); }, StoredColor(clWindowText))
      .Identifiers(
          [](const std::string& s) -> std::optional<int64_t> {
            // Names are turned into the same signed form as stored numbers, so a named colour and
            // its number read alike.
            if (auto c = IdentToColor(s)) return StoredColor(*c);
            return std::nullopt;
          },
          [](int64_t v) { return ColorToIdent(static_cast<TColor>(v)); });
  // Style is stored as a set of these names, in the order of the TFontStyle enumerators.
  c.Set<TFontStyle>("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, &TFont::Style,
                    &TFont::SetStyle);
});

}  // namespace
