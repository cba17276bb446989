// A canvas on a scaled surface (a window on a high-density screen): shapes and pictures keep the
// pixel rules of scale 1 in whole blocks of device pixels; text is drawn at device resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/graphics/Graphics.h"

namespace {

constexpr uint32_t White = 0xFFFFFF;

// A canvas over the whole of a bitmap that holds Scale x Scale pixels per canvas pixel.
class TScaledCanvas final : public TCanvas {
 public:
  TScaledCanvas(TBitmap& Target, int Scale) : FTarget(Target), FScale(Scale) {}

 protected:
  TSurface Surface() override {
    return {&FTarget, {0, 0}, {0, 0, FTarget.Width() / FScale, FTarget.Height() / FScale}, FScale};
  }

 private:
  TBitmap& FTarget;
  int FScale;
};

// Something of every primitive but text, drawn on any canvas of Width x Height canvas pixels.
void DrawScene(TCanvas& C) {
  C.Brush().SetColor(RGB(200, 210, 220));
  C.FillRect({0, 0, 64, 48});
  C.Pen().SetColor(clNavy);
  C.MoveTo(2, 3);
  C.LineTo(60, 20);  // a slanted line
  C.Pen().SetWidth(3);
  C.MoveTo(5, 44);
  C.LineTo(5, 30);
  C.Pen().SetWidth(1);
  C.Pen().SetStyle(psDot);
  C.MoveTo(10, 46);
  C.LineTo(62, 46);
  C.Pen().SetStyle(psSolid);
  C.Pen().SetColor(clWhite);  // a raised bevel
  C.MoveTo(20, 40);
  C.LineTo(20, 25);
  C.LineTo(40, 25);
  C.Pen().SetColor(clGray);
  C.LineTo(40, 40);
  C.LineTo(20, 40);
  C.Brush().SetColor(clYellow);
  C.Pen().SetColor(clMaroon);
  C.Rectangle(44, 26, 60, 40);
  C.Ellipse(8, 8, 30, 22);
  C.DrawFocusRect({22, 27, 38, 38});
  C.SetPixel(63, 0, clRed);

  TBitmap picture(6, 5);  // a keyed picture: its white corner stays out
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) picture.ScanLine(y)[x] = (x + y) % 3 == 0 ? White : 0x00A040;
  picture.SetTransparentColor(clWhite);
  picture.SetTransparent(true);
  C.Draw(50, 5, picture);
  // Half-covering alpha over what lies there.
  std::vector<uint32_t> alpha(4 * 4, 0x80400000);
  C.DrawAlpha(32, 4, 4, 4, alpha.data());
  // A picture stretched onto the canvas.
  C.CopyRect({24, 12, 36, 18}, picture.Canvas(), {0, 0, 6, 5});
}

TEST(ScaledCanvas, ShapesAndPicturesCoverWholeBlocksOfDevicePixels) {
  TBitmap one(64, 48);
  DrawScene(one.Canvas());
  for (int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    TBitmap device(64 * scale, 48 * scale);
    TScaledCanvas canvas(device, scale);
    DrawScene(canvas);
    int differing = 0;
    for (int y = 0; y < device.Height(); ++y)
      for (int x = 0; x < device.Width(); ++x)
        differing += device.Pixel(x, y) != one.Pixel(x / scale, y / scale);
    EXPECT_EQ(differing, 0);
    for (TPoint p : {TPoint{0, 0}, TPoint{63, 0}, TPoint{5, 35}, TPoint{33, 5}})
      EXPECT_EQ(canvas.Pixels(p.X, p.Y), one.Canvas().Pixels(p.X, p.Y));
    EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 64, 48}));
    EXPECT_EQ(canvas.Pixels(64, 0), clNone);
  }
}

// How sharp text is: of the pixels that text changed (not the background), the share that is
// neither background nor full ink. Antialiasing greys glyph edges; at a higher resolution an edge
// is a smaller part of each glyph, and a blurred upscale greys more than it had.
double IntermediateShare(const TBitmap& B, const TRect& Area, uint32_t Ink) {
  int touched = 0, grey = 0;
  for (int y = Area.Top; y < Area.Bottom; ++y)
    for (int x = Area.Left; x < Area.Right; ++x) {
      const uint32_t p = B.Pixel(x, y);
      if (p == White) continue;
      ++touched;
      grey += p != Ink;
    }
  return touched == 0 ? 1.0 : static_cast<double>(grey) / touched;
}

// The bitmap enlarged by a smooth (bilinear) filter, as a compositor shows a low-resolution
// window on a high-density screen: each device pixel's centre is sampled between the four
// nearest source pixels, the edges repeated outwards.
void SmoothUpscale(const TBitmap& Source, int Scale, TBitmap& out) {
  out.SetSize(Source.Width() * Scale, Source.Height() * Scale);
  auto at = [&](int X, int Y, int Shift) {
    X = std::clamp(X, 0, Source.Width() - 1);
    Y = std::clamp(Y, 0, Source.Height() - 1);
    return static_cast<double>((Source.Pixel(X, Y) >> Shift) & 0xFF);
  };
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) {
      const double sx = (x + 0.5) / Scale - 0.5, sy = (y + 0.5) / Scale - 0.5;
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      const double fx = sx - x0, fy = sy - y0;
      uint32_t pixel = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const double top = at(x0, y0, shift) * (1 - fx) + at(x0 + 1, y0, shift) * fx;
        const double bottom = at(x0, y0 + 1, shift) * (1 - fx) + at(x0 + 1, y0 + 1, shift) * fx;
        pixel |= static_cast<uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
      }
      out.ScanLine(y)[x] = pixel;
    }
}

TEST(ScaledCanvas, TextIsDrawnAtDeviceResolutionWithTheSameLayout) {
  const std::string text = "00:42  1.5 MB  录音";
  struct Case {
    int Size;
    TFontStyles Style;
  };
  for (const Case& k : {Case{9, {}}, Case{8, {fsBold}}, Case{14, {}}}) {
    SCOPED_TRACE(k.Size);
    TBitmap one(200, 40);
    TCanvas& c1 = one.Canvas();
    c1.Font().SetSize(k.Size);
    c1.Font().SetStyle(k.Style);
    c1.Brush().SetStyle(bsClear);
    c1.TextOut(4, 6, text);
    const TSize extent = c1.TextExtent(text);

    TBitmap two(400, 80);
    TScaledCanvas c2(two, 2);
    c2.Font().SetSize(k.Size);
    c2.Font().SetStyle(k.Style);
    c2.Brush().SetStyle(bsClear);
    c2.TextOut(4, 6, text);
    // Measured in canvas pixels as at scale 1, so controls lay text out the same way.
    EXPECT_EQ(c2.TextExtent(text), extent);
    EXPECT_EQ(c2.PenPos(), (TPoint{4 + extent.cx, 6}));

    const double share1 = IntermediateShare(one, {0, 0, 200, 40}, 0);
    const double share2 = IntermediateShare(two, {0, 0, 400, 80}, 0);
    TBitmap blurred;
    SmoothUpscale(one, 2, blurred);
    const double blurred_share = IntermediateShare(blurred, {0, 0, 400, 80}, 0);
    EXPECT_LE(share2, share1);
    EXPECT_GT(blurred_share, share1);

    // Real detail at device resolution: blocks that a scale-1 drawing would paint in one colour
    // are split.
    int split = 0;
    for (int y = 0; y < 80; y += 2)
      for (int x = 0; x < 400; x += 2) {
        const uint32_t p = two.Pixel(x, y);
        split +=
            two.Pixel(x + 1, y) != p || two.Pixel(x, y + 1) != p || two.Pixel(x + 1, y + 1) != p;
      }
    EXPECT_GT(split, 20);
    // The ink lies where scale 1 put it, in device pixels.
    TRect ink1{1000, 1000, -1, -1}, ink2{1000, 1000, -1, -1};
    auto grow = [](TRect& r, int x, int y) {
      r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1),
           std::max(r.Bottom, y + 1)};
    };
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x)
        if (one.Pixel(x, y) != White) grow(ink1, x, y);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 400; ++x)
        if (two.Pixel(x, y) != White) grow(ink2, x, y);
    EXPECT_NEAR(ink2.Left, ink1.Left * 2, 3);
    EXPECT_NEAR(ink2.Top, ink1.Top * 2, 3);
    EXPECT_NEAR(ink2.Right, ink1.Right * 2, 3);
    EXPECT_NEAR(ink2.Bottom, ink1.Bottom * 2, 3);
  }
}

TEST(ScaledCanvas, CopyingBetweenScaledCanvasesKeepsDeviceDetail) {
  TBitmap a(200, 60), b(200, 60);
  TScaledCanvas ca(a, 2), cb(b, 2);
  ca.Font().SetSize(10);
  ca.TextOut(3, 3, "Sharp 42");
  cb.CopyRect({10, 10, 60, 25}, ca, {0, 0, 50, 15});
  int differing = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) differing += b.Pixel(20 + x, 20 + y) != a.Pixel(x, y);
  EXPECT_EQ(differing, 0);
  // Into a scale-1 bitmap, one device pixel per canvas pixel is taken.
  TBitmap one(50, 15);
  one.Canvas().CopyRect({0, 0, 50, 15}, ca, {0, 0, 50, 15});
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(one.Pixel(x, y), a.Pixel(x * 2, y * 2)) << x << "," << y;
}

}  // namespace
