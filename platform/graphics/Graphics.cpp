#include "platform/graphics/Graphics.h"

#include "platform/graphics/CanvasPainter.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace {
using graphics_detail::kRgbMask;

// The system colours as a classic desktop theme sets them.
constexpr std::array<TColor, 25> kSystemColors = {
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

}  // namespace

TColor ColorToRGB(TColor Color) {
  if ((Color & 0xFF000000) != clSystemColor) return Color;
  const uint32_t index = Color & 0xFF;
  return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
}

// ---- pen, brush, font ----

void TPen::SetColor(TColor Value) {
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
void TPen::Assign(const TPen& Source) {
  FColor = Source.FColor;
  FStyle = Source.FStyle;
  FWidth = Source.FWidth;
  FMode = Source.FMode;
  Changed();
}

void TBrush::SetColor(TColor Value) {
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
  return -MulDiv(FSize, PixelsPerInch, 72);
}
void TFont::SetHeight(int Value) {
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
  LoadFromBytes(bytes.data(), bytes.size());
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead);
  try {
    LoadFromStream(file);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic(
        Format("Cannot load picture \"%s\": %s", FileName.c_str(), e.Message().c_str()));
  }
}

namespace {

class TBitmapCanvas final : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap& Owner) : FOwner(Owner) {}

 protected:
  TSurface Surface() override { return {&FOwner, {0, 0}, {0, 0, FOwner.Width(), FOwner.Height()}}; }

 private:
  TBitmap& FOwner;
};

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int AWidth, int AHeight) {
  SetSize(AWidth, AHeight);
}
TBitmap::~TBitmap() = default;

std::unique_ptr<TGraphic> TBitmap::Clone() const {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(*this);
  return copy;
}

void TBitmap::Assign(const TBitmap& Source) {
  if (&Source == this) return;
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FPixels = Source.FPixels;
  FTransparent = Source.FTransparent;
  FTransparentColor = Source.FTransparentColor;
  Changed();
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  FPixels.assign(static_cast<size_t>(FWidth) * FHeight, 0xFFFFFF);
  Changed();
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(*this);
  return *FCanvas;
}

TColor TBitmap::TransparentColor() const {
  if (FTransparentColor != clDefault) return FTransparentColor;
  if (FWidth == 0 || FHeight == 0) return clDefault;
  return PixelToColor(Pixel(0, FHeight - 1));
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (FTransparentColor == Value) return;
  FTransparentColor = Value;
  Changed();
}

void TBitmap::Draw(TCanvas& Canvas, int X, int Y) const {
  Canvas.DrawTransparent(X, Y, *this, {}, FTransparent ? TransparentColor() : clNone);
}

// ---- canvas ----

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int X, int Y) {
  FPenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y) {
  const TPoint from = FPenPos;
  FPenPos = {X, Y};
  if (FPen.Style() == psClear) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  const uint32_t pixel = ColorToPixel(FPen.Color());
  const int w = FPen.Width();
  const int lead = (w - 1) / 2;
  const std::vector<int>& pattern = DashPattern(FPen.Style());
  size_t run = 0;
  int left_in_run = pattern.empty() ? 0 : pattern[0];

  // Bresenham from the start point; the end point itself is left out.
  int x = from.X, y = from.Y;
  const int dx = std::abs(X - x), sx = x < X ? 1 : -1;
  const int dy = -std::abs(Y - y), sy = y < Y ? 1 : -1;
  int err = dx + dy;
  while (x != X || y != Y) {
    const bool on = pattern.empty() || run % 2 == 0;
    if (on) {
      for (int j = 0; j < w; ++j)
        for (int i = 0; i < w; ++i) p.Plot(x - lead + i, y - lead + j, pixel, FPen.Mode());
    }
    if (!pattern.empty() && --left_in_run == 0) {
      run = (run + 1) % pattern.size();
      left_in_run = pattern[run];
    }
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  p.Touch({std::min(from.X, X) - lead, std::min(from.Y, Y) - lead, std::max(from.X, X) - lead + w,
           std::max(from.Y, Y) - lead + w});
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  TPainter p(*this);
  if (!p.Ready()) return;
  const bool outline = FPen.Style() != psClear;
  if (!outline) {
    --X2;
    --Y2;
  }
  const int w = outline ? std::min(FPen.Width(), std::max((X2 - X1 + 1) / 2, 1)) : 0;
  const TPenMode mode = FPen.Mode();
  if (FBrush.Style() != bsClear) {
    const uint32_t fill = ColorToPixel(FBrush.Color());
    for (int y = Y1 + w; y < Y2 - w; ++y) p.Span(X1 + w, X2 - w, y, fill, mode);
  }
  if (outline) {
    const uint32_t pen = ColorToPixel(FPen.Color());
    for (int y = Y1; y < Y2; ++y) {
      const bool band = y < Y1 + w || y >= Y2 - w;
      if (band) {
        p.Span(X1, X2, y, pen, mode);
      } else {
        p.Span(X1, std::min(X1 + w, X2), y, pen, mode);
        p.Span(std::max(X2 - w, X1 + w), X2, y, pen, mode);
      }
    }
  }
  p.Touch({X1, Y1, X2, Y2});
}

void TCanvas::FillRect(const TRect& R) {
  if (FBrush.Style() == bsClear) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  const uint32_t fill = ColorToPixel(FBrush.Color());
  for (int y = R.Top; y < R.Bottom; ++y) p.Span(R.Left, R.Right, y, fill, pmCopy);
  p.Touch(R);
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  const bool outline = FPen.Style() != psClear;
  if (!outline) {
    --X2;
    --Y2;
  }
  if (X2 <= X1 || Y2 <= Y1) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  const double cx = (X1 + X2) / 2.0, cy = (Y1 + Y2) / 2.0;
  const double a = (X2 - X1) / 2.0, b = (Y2 - Y1) / 2.0;
  const double w = outline ? FPen.Width() : 0;
  auto inside = [&](int x, int y, double ra, double rb) {
    if (ra <= 0 || rb <= 0) return false;
    const double u = (x + 0.5 - cx) / ra, v = (y + 0.5 - cy) / rb;
    return u * u + v * v <= 1.0;
  };
  const uint32_t fill = ColorToPixel(FBrush.Color());
  const uint32_t pen = ColorToPixel(FPen.Color());
  const bool filled = FBrush.Style() != bsClear;
  // Clip the scan to the target first: a huge ellipse costs only its visible part.
  const TRect visible =
      IntersectRect({X1, Y1, X2, Y2}, p.Clip().Offset(-p.Origin().X, -p.Origin().Y));
  for (int y = visible.Top; y < visible.Bottom; ++y) {
    for (int x = visible.Left; x < visible.Right; ++x) {
      if (!inside(x, y, a, b)) continue;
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
  Graphic.Draw(*this, X, Y);
}

void TCanvas::DrawTransparent(int X, int Y, const TBitmap& Bitmap, TRect Source,
                              TColor Transparent) {
  if (Source.Width() == 0 || Source.Height() == 0) Source = {0, 0, Bitmap.Width(), Bitmap.Height()};
  Source = IntersectRect(Source, {0, 0, Bitmap.Width(), Bitmap.Height()});
  if (Source.IsEmpty()) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  const bool keyed = Transparent != clNone;
  const uint32_t key = keyed ? ColorToPixel(Transparent) : 0;
  for (int sy = Source.Top; sy < Source.Bottom; ++sy) {
    const uint32_t* row = Bitmap.ScanLine(sy);
    for (int sx = Source.Left; sx < Source.Right; ++sx) {
      const uint32_t pixel = row[sx] & kRgbMask;
      if (keyed && pixel == key) continue;
      p.Plot(X + sx - Source.Left, Y + sy - Source.Top, pixel, pmCopy);
    }
  }
  p.Touch(Bounds(X, Y, Source.Width(), Source.Height()));
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& SourceCanvas, const TRect& Source) {
  if (Dest.IsEmpty() || Source.IsEmpty()) return;
  // Take the source pixels first, so a copy within one canvas reads them unchanged.
  const TSurface from = SourceCanvas.Surface();
  if (from.Bitmap == nullptr) return;
  const TRect readable{0, 0, from.Bitmap->Width(), from.Bitmap->Height()};
  const int sw = Source.Width(), sh = Source.Height();
  std::vector<uint32_t> pixels(static_cast<size_t>(sw) * sh);
  std::vector<bool> valid(pixels.size());
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      const TPoint s{Source.Left + x + from.Origin.X, Source.Top + y + from.Origin.Y};
      if (!readable.Contains(s)) continue;
      pixels[static_cast<size_t>(y) * sw + x] = from.Bitmap->Pixel(s.X, s.Y) & kRgbMask;
      valid[static_cast<size_t>(y) * sw + x] = true;
    }
  }
  TPainter p(*this);
  if (!p.Ready()) return;
  const int dw = Dest.Width(), dh = Dest.Height();
  for (int y = 0; y < dh; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * sh / dh);
    for (int x = 0; x < dw; ++x) {
      const size_t i = static_cast<size_t>(sy) * sw + static_cast<int64_t>(x) * sw / dw;
      if (valid[i]) p.Plot(Dest.Left + x, Dest.Top + y, pixels[i], pmCopy);
    }
  }
  p.Touch(Dest);
}

void TCanvas::DrawFocusRect(const TRect& R) {
  if (R.IsEmpty()) return;
  TPainter p(*this);
  if (!p.Ready()) return;
  // Each border pixel once, so the corners are not inverted twice.
  auto dot = [&](int x, int y) {
    if ((x + y) % 2 == 0) p.Plot(x, y, 0, pmNot);
  };
  for (int x = R.Left; x < R.Right; ++x) {
    dot(x, R.Top);
    if (R.Bottom - 1 > R.Top) dot(x, R.Bottom - 1);
  }
  for (int y = R.Top + 1; y < R.Bottom - 1; ++y) {
    dot(R.Left, y);
    if (R.Right - 1 > R.Left) dot(R.Right - 1, y);
  }
  p.Touch(R);
}

TColor TCanvas::Pixels(int X, int Y) {
  const TSurface s = Surface();
  const TPoint p{X + s.Origin.X, Y + s.Origin.Y};
  if (s.Bitmap == nullptr || !s.Clip.Contains(p)) return clNone;
  return PixelToColor(s.Bitmap->Pixel(p.X, p.Y));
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
  return s.Clip.Offset(-s.Origin.X, -s.Origin.Y);
}

void TCanvas::DrawAlpha(int X, int Y, int Width, int Height, const uint32_t* Pixels) {
  TPainter p(*this);
  if (!p.Ready()) return;
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const uint32_t s = Pixels[static_cast<size_t>(y) * Width + x];
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        p.Plot(X + x, Y + y, s & kRgbMask, pmCopy);
        continue;
      }
      const TPoint t{X + x + p.Origin().X, Y + y + p.Origin().Y};
      if (!p.Clip().Contains(t)) continue;
      const uint32_t d = p.Target()->Pixel(t.X, t.Y);
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, sc + (dc * (255 - a) + 127) / 255) << shift;
      }
      p.Plot(X + x, Y + y, out, pmCopy);
    }
  }
  p.Touch(Bounds(X, Y, Width, Height));
}
