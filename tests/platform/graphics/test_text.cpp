// Text through Pango on bitmap pixels: placement, measuring, colour, style, other scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace {

constexpr uint32_t White = 0xFFFFFF;

// The smallest rectangle holding every pixel that differs from Background.
TRect InkBox(const TBitmap& B, uint32_t Background = White) {
  TRect box{B.Width(), B.Height(), 0, 0};
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x)
      if (B.Pixel(x, y) != Background) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box.IsEmpty() ? TRect{} : box;
}

bool SamePixels(const TBitmap& A, const TBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x)
      if (A.Pixel(x, y) != B.Pixel(x, y)) return false;
  return true;
}

}  // namespace

TEST(Text, MeasuresConsistently) {
  TBitmap b(10, 10);
  TCanvas& c = b.Canvas();
  EXPECT_GT(c.TextWidth("W"), 0);
  EXPECT_GT(c.TextWidth("WW"), c.TextWidth("W"));
  EXPECT_EQ(c.TextWidth(""), 0);
  const int h = c.TextHeight("Hg");
  EXPECT_GT(h, 6);
  EXPECT_EQ(c.TextHeight("a"), h);  // one line height for any text
  EXPECT_EQ(c.TextExtent("Hello"), (TSize{c.TextWidth("Hello"), h}));
  const int small = c.TextWidth("Hello");
  c.Font().SetSize(20);
  EXPECT_GT(c.TextWidth("Hello"), small * 2);
  c.Font().SetStyle({fsBold});
  EXPECT_GE(c.TextWidth("Hello"), c.TextWidth("Hello"));
}

// Lines are laid out once and kept for a while: a line measured again, after many others and in
// other fonts, measures as it did, and each font measures as its own.
TEST(Text, ALineMeasuresTheSameInItsFontWhateverWasMeasuredBetween) {
  TBitmap b(10, 10);
  TCanvas& c = b.Canvas();
  struct TCase {
    int Size;
    TFontStyles Style;
    std::string Name;
  };
  const std::vector<TCase> fonts = {
      {8, {}, "Sans"}, {8, {fsBold}, "Sans"}, {20, {}, "Sans"}, {8, {}, "Monospace"}};
  const std::vector<std::string> texts = {"Hello", "00:01  16 KB", "iiii", "WWWW", "录音"};
  std::vector<TSize> first;
  for (int round = 0; round < 3; ++round) {
    size_t i = 0;
    for (const TCase& f : fonts)
      for (const std::string& t : texts) {
        c.Font().SetSize(f.Size);
        c.Font().SetStyle(f.Style);
        c.Font().SetName(f.Name);
        const TSize size = c.TextExtent(t);
        if (round == 0) first.push_back(size);
        EXPECT_EQ(size, first[i]) << f.Name << " " << f.Size << " " << t;
        ++i;
      }
  }
  // The fonts differ where they should: bold is wider, 20 pt larger.
  EXPECT_GT(first[texts.size() + 3].cx, first[3].cx);
  EXPECT_GT(first[2 * texts.size()].cy, first[0].cy);
  EXPECT_LT(first[2].cx, first[3].cx);
}

TEST(Text, TextOutInksInsideItsBoxInTheFontColour) {
  TBitmap b(80, 30);
  TCanvas& c = b.Canvas();
  c.Brush().SetStyle(bsClear);
  c.Font().SetColor(clRed);
  c.Font().SetSize(14);  // stems wide enough to cover whole pixels
  const TSize size = c.TextExtent("Rec 50");
  c.TextOut(7, 5, "Rec 50");
  const TRect ink = InkBox(b);
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_GE(ink.Left, 7);
  EXPECT_GE(ink.Top, 5);
  EXPECT_LE(ink.Right, 7 + size.cx);
  EXPECT_LE(ink.Bottom, 5 + size.cy);
  bool found_red = false;
  for (int y = ink.Top; y < ink.Bottom; ++y)
    for (int x = ink.Left; x < ink.Right; ++x) {
      const uint32_t p = b.Pixel(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
      EXPECT_GE(r, g);  // red ink on white: only green and blue fall
      EXPECT_EQ(g, bl);
      if (p == 0xFF0000) found_red = true;
    }
  EXPECT_TRUE(found_red);
  EXPECT_EQ(c.PenPos(), (TPoint{7 + size.cx, 5}));
}

TEST(Text, SolidBrushFillsTheTextBox) {
  TBitmap b(60, 30);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clBlue);
  const TSize size = c.TextExtent("ab");
  c.TextOut(3, 2, "ab");
  EXPECT_EQ(InkBox(b), Bounds(3, 2, size.cx, size.cy));
  EXPECT_EQ(b.Pixel(3, 2), ColorToPixel(clBlue));
  EXPECT_EQ(b.Pixel(3 + size.cx - 1, 2 + size.cy - 1), ColorToPixel(clBlue));
}

TEST(Text, CentredTextIsPlacedFromTheMeasuredSize) {
  const std::string text = "Stop";
  for (TRect r : {Rect(0, 0, 60, 24), Rect(5, 3, 50, 40), Rect(10, 10, 45, 27)}) {
    TBitmap centred(64, 48), placed(64, 48);
    centred.Canvas().DrawTextCentred(r, text);
    TCanvas& c = placed.Canvas();
    c.Brush().SetStyle(bsClear);
    c.TextOut(r.Left + (r.Width() - c.TextWidth(text)) / 2,
              r.Top + (r.Height() - c.TextHeight(text)) / 2, text);
    EXPECT_TRUE(SamePixels(centred, placed)) << r.Left << "," << r.Top;
  }
  // Text wider than its rectangle is cut at the rectangle's edges.
  TBitmap narrow(64, 48);
  narrow.Canvas().Font().SetSize(16);
  narrow.Canvas().DrawTextCentred(Rect(20, 10, 30, 40), "Wide text");
  const TRect ink = InkBox(narrow);
  EXPECT_GE(ink.Left, 20);
  EXPECT_LE(ink.Right, 30);
}

TEST(Text, UnderlineAddsALineUnderTheText) {
  TBitmap plain(60, 24), underlined(60, 24);
  plain.Canvas().TextOut(2, 2, "ace");
  underlined.Canvas().Font().SetStyle({fsUnderline});
  underlined.Canvas().TextOut(2, 2, "ace");
  const TRect p = InkBox(plain), u = InkBox(underlined);
  EXPECT_GT(u.Bottom, p.Bottom);
  // the lowest inked row of the underlined text is a line across the word
  int dark = 0;
  for (int x = p.Left; x < p.Right; ++x)
    if (underlined.Pixel(x, u.Bottom - 1) != White) ++dark;
  EXPECT_EQ(dark, p.Width());
}

TEST(Text, ChineseCaptionsFindAFont) {
  TBitmap b(200, 40);
  TCanvas& c = b.Canvas();
  const std::string title = "Quorvin专业MP3录制软件";
  EXPECT_GT(c.TextWidth(title), c.TextWidth("QuorvinMP3"));
  c.Brush().SetStyle(bsClear);
  const int offset = c.TextWidth("Quorvin");
  c.TextOut(0, 0, title);
  // ink right where the Chinese characters go
  int ink = 0;
  for (int y = 0; y < c.TextHeight(title); ++y)
    for (int x = offset; x < offset + c.TextWidth("专业"); ++x)
      if (b.Pixel(x, y) != White) ++ink;
  EXPECT_GT(ink, 20);
}

TEST(Text, ClippedToTheBitmap) {
  TBitmap b(10, 5);
  b.Canvas().Font().SetSize(30);
  b.Canvas().TextOut(-20, -10, "Clipped text");
  b.Canvas().DrawTextCentred(Rect(-50, -50, 100, 100), "Clipped text");
  SUCCEED();  // AddressSanitizer watches for writes beyond the pixels
}

// What a character draws alone: its ink, cut to the box of everything it inked.
std::vector<uint32_t> GlyphInk(const std::string& Character) {
  TBitmap b(40, 40);
  TCanvas& c = b.Canvas();
  c.Font().SetSize(16);
  c.Brush().SetStyle(bsClear);
  c.TextOut(4, 4, Character);
  const TRect box = InkBox(b);
  std::vector<uint32_t> out{static_cast<uint32_t>(box.Width()),
                            static_cast<uint32_t>(box.Height())};
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x) out.push_back(b.Pixel(x, y));
  return out;
}

TEST(Text, ChineseCharactersDrawTheirOwnGlyphsNotTheMissingGlyphBox) {
  // Two different characters of the captions, and one that no font has (private use).
  const std::vector<uint32_t> record = GlyphInk("录"), sound = GlyphInk("音");
  const std::vector<uint32_t> missing = GlyphInk("\xEE\x80\x80");
  EXPECT_GT(record.size(), 2u + 40u);  // real ink, not a dot
  EXPECT_GT(sound.size(), 2u + 40u);
  EXPECT_NE(record, sound);
  EXPECT_NE(record, missing);
  EXPECT_NE(sound, missing);
}

TEST(Text, EdgesAreAntialiasedInGreysAndPixelWordsKeepTheirUnusedByteZero) {
  TBitmap b(120, 30);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clWhite);
  c.Font().SetSize(11);
  c.TextOut(2, 2, "Sound 录音 42");
  int black = 0, grey = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t p = b.Pixel(x, y);
      EXPECT_EQ(p >> 24, 0u) << x << "," << y;
      const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
      EXPECT_TRUE(r == g && g == bl) << "coloured fringe at " << x << "," << y;
      black += p == 0;
      grey += p != 0 && p != White;
    }
  EXPECT_GT(black, 10);
  EXPECT_GT(grey, 10);
}
