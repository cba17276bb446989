// Pixel rules of the canvas primitives, checked on small bitmaps.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

#include "platform/graphics/Graphics.h"

namespace {

// Fresh and resized bitmaps start as this word, so Inked counts only what a test has drawn.
constexpr uint32_t White = 0xFFFFFF;
// The default pen colour: Rectangle and Ellipse with an untouched pen draw their outline in this
// word.
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Red = 0xFF0000;  // as a pixel word

// The set of pixels that are not white.
std::set<std::pair<int, int>> Inked(const TBitmap& B) {
  // Pixels are kept as (x, y) pairs in a std::set, so a test can compare them with an expected set
  // without caring about drawing order.
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x)
      if (B.Pixel(x, y) != White) out.insert({x, y});
  return out;
}

// Row-major order, so the pixel at (x, y) sits at index y * Width + x; the tests index it as
// before[y * 6 + x] for a 6-wide bitmap.
std::vector<uint32_t> Snapshot(const TBitmap& B) {
  std::vector<uint32_t> out;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) out.push_back(B.Pixel(x, y));
  return out;
}

// Writes straight through ScanLine, so the canvas drawing code plays no part in setting up the
// noise; the fixed seed gives the same pixels on every run.
void Noise(TBitmap& B) {
  uint32_t seed = 12345;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) {
      // Unsigned arithmetic wraps modulo 2^32. Shifting right by 8 drops the lowest bits, which
      // repeat with the shortest period in a power-of-two linear congruential generator, and the
      // 24-bit mask keeps each value a valid pixel word, as the ~was & 0xFFFFFF checks below
      // assume.
      seed = seed * 1103515245 + 12345;
      B.ScanLine(y)[x] = (seed >> 8) & 0xFFFFFF;
    }
}

}  // namespace

// System colours carry clSystemColor plus an index into a table, and other colours pass through
// unchanged.
TEST(Colors, SystemColoursResolveThroughTheTable) {
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(212, 208, 200));
  EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(128, 128, 128));
  EXPECT_EQ(ColorToRGB(clBtnHighlight), RGB(255, 255, 255));
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGB(clSystemColor | 200), clBlack);  // beyond the table
  EXPECT_EQ(ColorToRGB(clOlive), 0x008080u);
  // Colour values and pixel words are separate encodings; the round trip of RGB(1, 2, 3) checks
  // that ColorToPixel and PixelToColor agree.
  EXPECT_EQ(ColorToPixel(RGB(1, 2, 3)), 0x010203u);
  EXPECT_EQ(PixelToColor(0x010203), RGB(1, 2, 3));
}

TEST(Bitmap, ResizeStartsWhiteAndSameSizeKeepsPixels) {
  TBitmap b(3, 2);
  // Each pixel is one 32-bit word, so a width of 3 gives 3 * 4 = 12 bytes per row.
  EXPECT_EQ(b.Stride(), 12);
  b.ScanLine(1)[2] = Red;
  // A resize to the same size keeps the pixels, which the next check confirms.
  b.SetSize(3, 2);
  EXPECT_EQ(b.Pixel(2, 1), Red);
  // A change of width does not keep them: the red pixel is gone and the bitmap is white again.
  b.SetWidth(4);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(Inked(b).size(), 0u);
  // A negative height is clamped to 0.
  b.SetHeight(-5);
  EXPECT_EQ(b.Height(), 0);
}

// In each case the pixel at the end point is left out, so a zero-length line from (4, 4) to (4, 4)
// draws nothing.
TEST(Canvas, LinesLeaveOutTheirEndPoint) {
  struct Case {
    TPoint from, to;
    std::set<std::pair<int, int>> pixels;
  } cases[] = {
      {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {{5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {{2, 0}, {2, 3}, {{2, 0}, {2, 1}, {2, 2}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{4, 4}, {4, 4}, {}},
  };
  for (const Case& c : cases) {
    TBitmap b(8, 8);
    b.Canvas().MoveTo(c.from.X, c.from.Y);
    b.Canvas().LineTo(c.to.X, c.to.Y);
    EXPECT_EQ(Inked(b), c.pixels) << c.from.X << "," << c.from.Y << " to " << c.to.X << ","
                                  << c.to.Y;
    // The pen still ends on the excluded end point, and the next test depends on this when it
    // chains LineTo calls.
    EXPECT_EQ(b.Canvas().PenPos(), c.to);
  }
}

TEST(Canvas, PenColourModeAndClearStyle) {
  TBitmap b(6, 3);
  Noise(b);
  const std::vector<uint32_t> before = Snapshot(b);
  TCanvas& c = b.Canvas();
  c.Pen().SetColor(clRed);
  c.Pen().SetMode(pmXor);
  c.MoveTo(0, 1);
  c.LineTo(6, 1);
  // Index 6 + 3 is row 1, column 3 of a 6-wide bitmap. Xor mode combines the pen word with what
  // was there.
  EXPECT_EQ(b.Pixel(3, 1), before[6 + 3] ^ Red);
  c.MoveTo(0, 1);
  c.LineTo(6, 1);
  // Drawing the same line a second time in xor mode undoes the first.
  EXPECT_EQ(Snapshot(b), before);

  c.Pen().SetMode(pmCopy);
  c.Pen().SetStyle(psClear);
  // The clear pen changes no pixel but still moves the pen to (0, 0), which is why the next solid
  // line starts at (0, 0) and paints it.
  c.LineTo(0, 0);
  EXPECT_EQ(Snapshot(b), before);
  c.Pen().SetStyle(psSolid);
  c.LineTo(6, 0);
  EXPECT_EQ(b.Pixel(0, 0), Red);
  // Column 5 is the last one; the end point (6, 0) is left out and lies off the bitmap anyway.
  EXPECT_EQ(b.Pixel(5, 0), Red);
}

TEST(Canvas, RectangleOutlineFillAndClearTools) {
  TBitmap b(7, 6);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clRed);
  // The right and bottom coordinates are exclusive: the outline covers x 1 to 4 and y 1 to 3, and
  // the brush fills only the 2 by 1 inside.
  c.Rectangle(1, 1, 5, 4);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool border =
          (x >= 1 && x <= 4 && (y == 1 || y == 3)) || (y >= 1 && y <= 3 && (x == 1 || x == 4));
      const bool inside = x >= 2 && x <= 3 && y == 2;
      EXPECT_EQ(b.Pixel(x, y), border ? Black : inside ? Red : White) << x << "," << y;
    }

  TBitmap clear_brush(7, 6);
  clear_brush.Canvas().Brush().SetStyle(bsClear);
  clear_brush.Canvas().Rectangle(Rect(1, 1, 5, 4));
  EXPECT_EQ(clear_brush.Pixel(2, 2), White);
  // (4, 3) is the bottom-right corner of the outline, which is still drawn when the brush is
  // clear.
  EXPECT_EQ(clear_brush.Pixel(4, 3), Black);

  TBitmap clear_pen(7, 6);
  clear_pen.Canvas().Pen().SetStyle(psClear);
  clear_pen.Canvas().Brush().SetColor(clRed);
  // Without a pen, the fill reaches one pixel less to the right and bottom than the outline would:
  // x 1 to 3 and y 1 to 2.
  clear_pen.Canvas().Rectangle(1, 1, 5, 4);
  std::set<std::pair<int, int>> filled;
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 4; ++x) filled.insert({x, y});
  EXPECT_EQ(Inked(clear_pen), filled);
}

TEST(Canvas, FillRectExcludesRightAndBottomAndClipsToTheBitmap) {
  TBitmap b(5, 5);
  b.Canvas().Brush().SetColor(clBlack);
  // Rect(3, 3, 9, 9) is cut to x and y 3 to 4. Rect(-4, -4, 1, 2) is cut to column 0, rows 0 to 1.
  b.Canvas().FillRect(Rect(3, 3, 9, 9));
  b.Canvas().FillRect(Rect(-4, -4, 1, 2));
  std::set<std::pair<int, int>> expected{{3, 3}, {4, 3}, {3, 4}, {4, 4}, {0, 0}, {0, 1}};
  EXPECT_EQ(Inked(b), expected);
  b.Canvas().Brush().SetStyle(bsClear);
  // A clear brush makes FillRect paint nothing.
  b.Canvas().FillRect(Rect(0, 0, 5, 5));
  EXPECT_EQ(Inked(b), expected);
}

TEST(Canvas, EllipseIsFilledSymmetricAndInsideItsBox) {
  for (bool outline : {true, false}) {
    TBitmap b(12, 10);
    TCanvas& c = b.Canvas();
    c.Brush().SetColor(clRed);
    c.Pen().SetColor(clBlack);
    if (!outline) c.Pen().SetStyle(psClear);
    c.Ellipse(1, 1, 11, 9);
    // As with Rectangle, the shape loses its last column and row when there is no pen: the box is
    // x 1 to 10 and y 1 to 8 with an outline, and x 1 to 9 and y 1 to 7 without.
    const int right = outline ? 11 : 10, bottom = outline ? 9 : 8;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool in_box = x >= 1 && y >= 1 && x < right && y < bottom;
        if (!in_box) {
          EXPECT_EQ(b.Pixel(x, y), White) << x << "," << y;
          continue;
        }
        // mirror images across both axes of the box
        EXPECT_EQ(b.Pixel(x, y), b.Pixel(right - x, y)) << x << "," << y;
        EXPECT_EQ(b.Pixel(x, y), b.Pixel(x, bottom - y)) << x << "," << y;
      }
    EXPECT_EQ(b.Pixel(1, 1), White);  // corners of the box stay out
    // Right of the centre, this pixel lies inside the shape whether or not it has an outline.
    EXPECT_EQ(b.Pixel(right / 2 + 1, bottom / 2), Red);
    EXPECT_EQ(b.Pixel(1, bottom / 2), outline ? Black : Red);  // left end of the middle row
  }
}

TEST(Canvas, TransparentDrawLeavesTheKeyColourOut) {
  TBitmap src(3, 2);
  const uint32_t olive = ColorToPixel(clOlive);
  const uint32_t src_pixels[2][3] = {{olive, 0x112233, olive}, {0x445566, olive, 0x778899}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.ScanLine(y)[x] = src_pixels[y][x];
  const std::vector<uint32_t> src_before = Snapshot(src);

  TBitmap dst(6, 4);
  Noise(dst);
  const std::vector<uint32_t> before = Snapshot(dst);
  // An empty rectangle means the whole source. Every source pixel equal to the key leaves the
  // destination pixel as it was.
  dst.Canvas().DrawTransparent(2, 1, src, {}, clOlive);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const int sx = x - 2, sy = y - 1;
      const bool in = sx >= 0 && sx < 3 && sy >= 0 && sy < 2;
      const uint32_t expected =
          in && src_pixels[sy][sx] != olive ? src_pixels[sy][sx] : before[y * 6 + x];
      EXPECT_EQ(dst.Pixel(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(Snapshot(src), src_before);

  // A part of the source, cut to the bitmap where it reaches past it.
  TBitmap part(4, 4);
  // Rect(1, 1, 10, 10) is cut to the 3 by 2 source, leaving source columns 1 to 2 of row 1: olive,
  // then 0x778899.
  part.Canvas().DrawTransparent(0, 0, src, Rect(1, 1, 10, 10), clOlive);
  EXPECT_EQ(part.Pixel(0, 0), White);  // olive at (1, 1) is left out
  EXPECT_EQ(part.Pixel(1, 0), 0x778899u);
  EXPECT_EQ(Inked(part).size(), 1u);

  // Draw of a transparent bitmap keys on its bottom-left pixel unless told otherwise.
  TBitmap keyed(4, 4);
  src.SetTransparent(true);
  keyed.Canvas().Draw(0, 0, src);
  EXPECT_EQ(keyed.Pixel(0, 1), White);  // (0, 1) of the source is the key 0x445566
  EXPECT_EQ(keyed.Pixel(0, 0), olive);
  src.SetTransparentColor(clOlive);
  // keyed is not cleared between draws, so each draw here writes over the one before.
  keyed.Canvas().Draw(0, 0, src);
  EXPECT_EQ(keyed.Pixel(0, 1), 0x445566u);
  src.SetTransparent(false);
  // With transparency off, every pixel is copied, olive included.
  keyed.Canvas().Draw(0, 0, src);
  EXPECT_EQ(keyed.Pixel(1, 1), olive);
}

TEST(Canvas, CopyRectCopiesScalesAndHandlesOverlap) {
  TBitmap src(4, 4);
  Noise(src);
  TBitmap dst(8, 8);
  dst.Canvas().CopyRect(Rect(1, 1, 3, 3), src.Canvas(), Rect(2, 2, 4, 4));
  EXPECT_EQ(dst.Pixel(1, 1), src.Pixel(2, 2));
  EXPECT_EQ(dst.Pixel(2, 2), src.Pixel(3, 3));
  // The destination rectangle excludes its right and bottom edges, so (3, 3) is not written.
  EXPECT_EQ(dst.Pixel(3, 3), White);

  dst.Canvas().CopyRect(Rect(0, 0, 8, 8), src.Canvas(), Rect(0, 0, 4, 4));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x / 2, y / 2));

  // Overlapping copy within one canvas reads the source as it was.
  const std::vector<uint32_t> before = Snapshot(src);
  // This copy shifts the columns one step right. Each result equals the snapshot one column to the
  // left, so pixels are never read after they have been overwritten.
  src.Canvas().CopyRect(Rect(1, 0, 4, 4), src.Canvas(), Rect(0, 0, 3, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 1; x < 4; ++x) EXPECT_EQ(src.Pixel(x, y), before[y * 4 + x - 1]);
}

TEST(Canvas, FocusRectIsDottedAndUndoneByASecondDraw) {
  // The cases cover a general rectangle, a one-column one, a one-row one and a single pixel.
  for (TRect r : {Rect(1, 1, 7, 5), Rect(2, 2, 3, 6), Rect(0, 3, 8, 4), Rect(3, 1, 4, 2)}) {
    TBitmap b(8, 6);
    Noise(b);
    const std::vector<uint32_t> before = Snapshot(b);
    b.Canvas().DrawFocusRect(r);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool border = r.Contains({x, y}) &&
                            (x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1);
        const uint32_t was = before[y * 8 + x];
        // Border pixels with an even x + y have their low 24 bits inverted. The checkerboard
        // follows bitmap coordinates, not the rectangle's corner.
        EXPECT_EQ(b.Pixel(x, y), border && (x + y) % 2 == 0 ? (~was & 0xFFFFFF) : was)
            << x << "," << y;
      }
    b.Canvas().DrawFocusRect(r);
    // Inversion undoes itself, so a second draw restores the bitmap.
    EXPECT_EQ(Snapshot(b), before);
  }
}

TEST(Canvas, PixelsReadAndWriteInsideTheClipOnly) {
  TBitmap b(2, 2);
  b.Canvas().SetPixel(1, 0, clRed);
  EXPECT_EQ(b.Canvas().Pixels(1, 0), clRed);
  EXPECT_EQ(b.Pixel(1, 0), Red);
  b.Canvas().SetPixel(5, 5, clRed);
  // A point outside the clip reads as clNone, and writing there changes nothing.
  EXPECT_EQ(b.Canvas().Pixels(5, 5), clNone);
  EXPECT_EQ(b.Canvas().ClipRect(), Rect(0, 0, 2, 2));
}

TEST(Canvas, ClippingALineKeepsItsPixels) {
  // A line drawn on a small bitmap shows the pixels it has on a large one, for every pen width
  // and style: the clip only cuts, it never moves the pattern or the steps.
  struct Case {
    TPoint from, to;
  } lines[] = {{{-30, 5}, {70, 9}},    {{70, 40}, {-5, -30}}, {{3, -40}, {9, 60}},
               {{50, 50}, {-50, -45}}, {{-20, 12}, {80, 12}}, {{14, 80}, {14, -20}}};
  const TPoint offset{37, 41};
  for (const Case& l : lines)
    for (TPenStyle style : {psSolid, psDash, psDot, psDashDotDot})
      for (int width : {1, 3}) {
        TBitmap large(200, 200), small(10, 8);
        for (TBitmap* b : {&large, &small}) {
          // The large bitmap draws each line shifted by 60, which holds it whole. The small one
          // draws it shifted by -offset, so small pixel (x, y) matches large pixel (x + offset.X +
          // 60, y + offset.Y + 60).
          const int shift = b == &large ? 0 : 1;
          b->Canvas().Pen().SetStyle(style);
          b->Canvas().Pen().SetWidth(width);
          b->Canvas().MoveTo(l.from.X + 60 - shift * (60 + offset.X),
                             l.from.Y + 60 - shift * (60 + offset.Y));
          b->Canvas().LineTo(l.to.X + 60 - shift * (60 + offset.X),
                             l.to.Y + 60 - shift * (60 + offset.Y));
        }
        // ASSERT_EQ ends the test at the first mismatch instead of reporting every pixel of every
        // case.
        for (int y = 0; y < small.Height(); ++y)
          for (int x = 0; x < small.Width(); ++x)
            ASSERT_EQ(small.Pixel(x, y), large.Pixel(x + offset.X + 60, y + offset.Y + 60))
                << l.from.X << "," << l.from.Y << " to " << l.to.X << "," << l.to.Y << " style "
                << style << " width " << width << " at " << x << "," << y;
      }
}

TEST(Canvas, HugeAndFarOffPrimitivesCostOnlyTheirVisiblePart) {
  // Each of these would take hours pixel by pixel; cut to the 8 by 8 bitmap they are quick.
  constexpr int Far = 2'000'000'000;
  TBitmap b(8, 8);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clRed);
  c.FillRect(Rect(-Far, -Far, Far, Far));
  EXPECT_EQ(b.Pixel(0, 0), Red);
  EXPECT_EQ(b.Pixel(7, 7), Red);

  c.Rectangle(-Far, 2, Far, Far);  // top edge in the pen, the rest in the brush
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(b.Pixel(x, 2), Black);
    EXPECT_EQ(b.Pixel(x, 3), Red);
  }

  c.Pen().SetColor(clWhite);
  c.MoveTo(-Far, 5);
  c.LineTo(Far, 5);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(b.Pixel(x, 5), White);
  // A steep line across the whole range passes column 1 exactly from row 0 down.
  c.MoveTo(0, -Far / 2);
  c.LineTo(1, Far / 2);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(b.Pixel(1, y), White) << y;
  c.MoveTo(-Far, -Far);
  c.LineTo(Far, Far);
  // The diagonal passes (4, 4) but not (4, 3), which keeps the red from the brush of the rectangle
  // above.
  EXPECT_EQ(b.Pixel(4, 4), White);
  EXPECT_EQ(b.Pixel(4, 3), Red);

  TBitmap before(8, 8);
  // Assign copies the pixels, so before holds the state from before the focus rectangle is drawn.
  before.Assign(b);
  c.DrawFocusRect(Rect(-Far, 3, Far, Far));
  EXPECT_EQ(b.Pixel(1, 3), ~before.Pixel(1, 3) & 0xFFFFFF);  // 1 + 3 is even
  EXPECT_EQ(b.Pixel(2, 3), before.Pixel(2, 3));
  // The bottom edge, at Far - 1, is off the bitmap, so row 5 is inside the rectangle and is left
  // alone.
  EXPECT_EQ(b.Pixel(1, 5), before.Pixel(1, 5));  // the inside is left alone

  TBitmap src(4, 4);
  src.Canvas().Brush().SetColor(clBlue);
  src.Canvas().FillRect(Rect(0, 0, 4, 4));
  c.CopyRect(Rect(0, 0, 8, 8), src.Canvas(), Rect(-Far, -Far, Far, Far));
  // Dest x takes source x * 5e8 - 2e9: only x = 4 (source 0) lies on the source bitmap.
  EXPECT_EQ(b.Pixel(4, 4), ColorToPixel(clBlue));
  EXPECT_NE(b.Pixel(3, 4), ColorToPixel(clBlue));
  EXPECT_NE(b.Pixel(4, 5), ColorToPixel(clBlue));
  // The other way round: with the same rounding down as the x / 2 stretch, (7 + 2e9) * 4 / 4e9 is
  // just over 2, so (7, 7) reads source pixel (2, 2).
  c.CopyRect(Rect(-Far, -Far, Far, Far), src.Canvas(), Rect(0, 0, 4, 4));
  EXPECT_EQ(b.Pixel(7, 7), ColorToPixel(clBlue));

  c.Brush().SetColor(clLime);
  c.Pen().SetStyle(psClear);
  c.Ellipse(-Far, -Far, Far, Far);
  EXPECT_EQ(b.Pixel(3, 3), ColorToPixel(clLime));

  c.DrawTransparent(Far, Far, src, {}, clNone);  // far off: nothing, and no overflow
  // x plus the source width of 4 lies beyond the int range, and the test expects the bitmap to be
  // left as it was.
  c.Draw(std::numeric_limits<int>::max() - 1, 0, src);
  EXPECT_EQ(b.Pixel(7, 0), ColorToPixel(clLime));
}
