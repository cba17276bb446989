// The gradient progress bar on the headless backend: colour steps, filled length, directions,
// border, position text, tiled pictures and which position changes paint.
#include <functional>

#include "ControlsFixture.h"
#include "controls/ALProgressBar.h"

namespace {

// The system colours are turned into plain RGB values once, so they can be compared directly with
// the pixel values read back from a bar.
const TColor Face = ColorToRGB(clBtnFace);
const TColor Shadow = ColorToRGB(clBtnShadow);
const TColor Highlight = ColorToRGB(clBtnHighlight);

class ProgressBarTest : public ControlsTest {
 protected:
  // A bar at (10, 10); Plain leaves out the border and the text.
  TALProgressBar* NewBar(int W, int H, bool Plain) {
    // The form both owns and parents each bar, so bars a test does not delete are left to the
    // form.
    auto* bar = new TALProgressBar(Form);
    bar->SetParent(Form);
    bar->SetBounds(10, 10, W, H);
    // Plain bars have no border, so the gradient covers all 200 columns and the full height; bars
    // with a border keep 198 inner columns, 1 to 198.
    if (Plain) {
      bar->SetShowBorder(false);
      bar->SetShowPosText(false);
    }
    return bar;
  }
};

}  // namespace

// GradientColor gives the colour at ColorIndex in a run of Count steps. Each channel moves away
// from the first colour by (index - 1) * (channel difference) / (Count - 1), rounded, so index 1
// is exactly the first colour and index Count exactly the second.
TEST(GradientColor, StepsByRoundedMulDivPerChannel) {
  EXPECT_EQ(GradientColor(clGreen, clYellow, 1, 100), clGreen);
  EXPECT_EQ(GradientColor(clGreen, clYellow, 100, 100), clYellow);
  // 49 * 255 / 99 = 126.2, 49 * 127 / 99 = 62.9
  EXPECT_EQ(GradientColor(clGreen, clYellow, 50, 100), RGB(126, 191, 0));
  // Halves round away from zero, upward and downward: 127.5 -> 128, 255 - 127.5 -> 127.
  EXPECT_EQ(GradientColor(RGB(0, 255, 0), RGB(255, 0, 0), 2, 3), RGB(128, 127, 0));
  EXPECT_EQ(GradientColor(clBtnShadow, clBlack, 1, 2), Shadow);  // system colours resolved
  // A run of a single step gives the first colour for its only index.
  EXPECT_EQ(GradientColor(clRed, clBlue, 1, 1), clRed);
  // Index 0, a negative index and Count + 1 each raise ERangeError, and the message gives the
  // allowed bounds 1 and Count.
  for (int index : {0, -1, 4}) {
    try {
      GradientColor(clRed, clBlue, index, 3);
      ADD_FAILURE() << "index " << index << " accepted";
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(), "ColorIndex can't be less than 1 or greater than 3");
    }
  }
}

// The default range is 0..100 with three colours and a border. Position 50 fills 198 * 50 / 100 =
// 99 of the 198 inner columns, columns 1 to 99, which is the first gradient run. Column 1 carries
// index 2, so column x is index x + 1 of that run.
TEST_F(ProgressBarTest, DefaultBarHalfFullInsideTheBorder) {
  TALProgressBar* bar = NewBar(200, 20, false);
  EXPECT_EQ(bar->Width(), 200);
  bar->SetShowPosText(false);
  bar->SetPosition(50);
  // Painted at once by the setter, then the same again by a paint of the form.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (int y = 1; y < 19; ++y) {
      EXPECT_EQ(At(bar, 1, y), RGB(3, 129, 0));  // index 2 of the 100-column first run
      EXPECT_EQ(At(bar, 99, y), clYellow);       // the 99th and last filled column
      // The unfilled inner columns show the default background, the button face colour.
      for (int x = 100; x < 199; ++x) ASSERT_EQ(At(bar, x, y), Face) << x << "," << y;
    }
    // The top row and the left column are shadow, including the corners they share with the other
    // edges. The bottom row and right column are highlight except at (0, 19) and (199, 0), where
    // the shadow edges already run.
    for (int x = 0; x < 200; ++x) {
      EXPECT_EQ(At(bar, x, 0), Shadow) << x;
      if (x > 0) {
        EXPECT_EQ(At(bar, x, 19), Highlight) << x;
      }
    }
    for (int y = 0; y < 20; ++y) {
      EXPECT_EQ(At(bar, 0, y), Shadow) << y;
      if (y > 0) {
        EXPECT_EQ(At(bar, 199, y), Highlight) << y;
      }
    }
    // The second pass repaints the whole form through the normal paint path, and it must give the
    // same pixels as the setter's direct draw.
    Form->Invalidate();
    Application->ProcessMessages();
  }
}

// Probes are measured along the direction of growth: x for horizontal bars, y for vertical ones. A
// plain 200-pixel bar holds two 100-pixel runs, green to yellow and then yellow to red. At
// position 100, column 150 is index 51 of the second run, where green drops from 255 by 50 * 255 /
// 99 = 128.8, leaving 126.
TEST_F(ProgressBarTest, DirectionsPlaceBarColor1WhereTheBarGrows) {
  struct Probe {
    int along;
    TColor color;
  };
  struct Case {
    TProgressDirection direction;
    int position;
    std::vector<Probe> probes;
  } cases[] = {
      {pdLeftToRight, 50, {{0, clGreen}, {49, RGB(126, 191, 0)}, {99, clYellow}, {100, Face}}},
      {pdLeftToRight, 100, {{100, clYellow}, {150, RGB(255, 126, 0)}, {199, clRed}}},
      {pdRightToLeft,
       50,
       {{0, Face}, {99, Face}, {100, clYellow}, {150, RGB(126, 191, 0)}, {199, clGreen}}},
      {pdRightToLeft, 100, {{0, clRed}, {99, clYellow}}},
      {pdBottomToTop,
       50,
       {{0, Face}, {99, Face}, {100, clYellow}, {150, RGB(126, 191, 0)}, {199, clGreen}}},
      {pdTopToBottom, 50, {{0, clGreen}, {49, RGB(126, 191, 0)}, {99, clYellow}, {100, Face}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "direction " << c.direction << " at " << c.position);
    const bool horizontal = c.direction == pdLeftToRight || c.direction == pdRightToLeft;
    // Vertical bars are 20 wide and 200 tall, so both orientations probe the same 200-pixel track.
    TALProgressBar* bar = horizontal ? NewBar(200, 20, true) : NewBar(20, 200, true);
    bar->SetDirection(c.direction);
    bar->SetPosition(c.position);
    for (const Probe& p : c.probes)
      for (int across : {0, 19}) {
        EXPECT_EQ(horizontal ? At(bar, p.along, across) : At(bar, across, p.along), p.color)
            << "at " << p.along;
      }
    // Deleted before the next case makes a new bar at the same bounds.
    delete bar;
  }
}

TEST_F(ProgressBarTest, FilledLengthRoundsTiesToEven) {
  struct Case {
    int min, max, position;
    int filled;  // inner columns, of 198
    // -1 leaves Max alone; any other value is set after Position, which changes the range under an
    // existing position.
    int later_max = -1;
  } cases[] = {
      {0, 100, 50, 99},   {20, 120, 70, 99}, {0, 100, 0, 0},  // at Min
      {0, 3, 1, 66},      {0, 4, 1, 50},                      // 49.5
      {0, 4, 3, 148},                                         // 148.5
      {0, 100, 50, 0, 0},                                     // Max brought down to Min
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " at " << c.position);
    TALProgressBar* bar = NewBar(200, 20, false);
    bar->SetShowPosText(false);
    // Navy has a blue channel that no green-yellow-red gradient colour has, so any inner pixel
    // that is not navy counts as filled.
    bar->SetBackgroundColor(clNavy);
    bar->SetMax(c.max);
    bar->SetMin(c.min);
    bar->SetPosition(c.position);
    if (c.later_max >= 0) bar->SetMax(c.later_max);
    // Rows 1 and 18 are the first and last inner rows; columns 1 to filled must show the bar, and
    // the rest the background.
    for (int x = 1; x < 199; ++x)
      for (int y : {1, 18}) {
        if (x <= c.filled)
          ASSERT_NE(At(bar, x, y), clNavy) << x << "," << y;
        else
          ASSERT_EQ(At(bar, x, y), clNavy) << x << "," << y;
      }
    delete bar;
  }
}

// The range is 10..100 at 50. 101 is above Max, 9 and -1 are below Min, and 50 is the current
// value, so none of them changes Position or presents the window.
TEST_F(ProgressBarTest, IgnoresPositionsOutsideTheRangeAndRepeats) {
  TALProgressBar* bar = NewBar(200, 20, true);
  bar->SetBackgroundColor(clNavy);
  bar->SetMin(10);
  bar->SetPosition(50);
  // Pending paints are flushed first, so the present count taken next is a settled baseline.
  Application->ProcessMessages();
  THeadlessWindow& window = Backend->Window(*Form);
  const int presents = window.PresentCount;
  for (int ignored : {101, 50, 9, -1}) bar->SetPosition(ignored);
  EXPECT_EQ(bar->Position(), 50);
  EXPECT_EQ(window.PresentCount, presents);
  // 50 of 10..100 fills 200 * 40 / 90 = 88.9, about 89 columns, so column 110 still shows the
  // background.
  EXPECT_EQ(At(bar, 110, 5), clNavy);
  bar->SetPosition(100);
  EXPECT_GT(window.PresentCount, presents);
  // At Max the bar fills the whole track, and its last column is the end of the third colour.
  EXPECT_EQ(At(bar, 199, 5), clRed);
}

// A setter draws at once when its value changes, and not at all when it is given the value it has.
TEST_F(ProgressBarTest, SettersDrawOnlyWhatChanges) {
  TALProgressBar* bar = NewBar(200, 20, false);
  // Flushes the first paint so only the setters below are counted.
  Application->ProcessMessages();
  THeadlessWindow& window = Backend->Window(*Form);
  using TSetter = std::function<void(TALProgressBar&, bool Change)>;
  // A change sets clTeal; no change passes the getter's current value back to the setter.
  const auto colour = [](void (TALProgressBar::*Set)(TColor),
                         TColor (TALProgressBar::*Get)() const) {
    return TSetter([=](TALProgressBar& b, bool Change) { (b.*Set)(Change ? clTeal : (b.*Get)()); });
  };
  // Get() != Change keeps the flag when Change is false and flips it when Change is true.
  const auto flag = [](void (TALProgressBar::*Set)(bool), bool (TALProgressBar::*Get)() const) {
    return TSetter([=](TALProgressBar& b, bool Change) { (b.*Set)((b.*Get)() != Change); });
  };
  const std::vector<std::pair<const char*, TSetter>> setters = {
      {"Min", [](TALProgressBar& b, bool Change) { b.SetMin(Change ? -5 : b.Min()); }},
      {"Max", [](TALProgressBar& b, bool Change) { b.SetMax(Change ? 200 : b.Max()); }},
      {"Direction", [](TALProgressBar& b,
                       bool Change) { b.SetDirection(Change ? pdRightToLeft : b.Direction()); }},
      {"BarColorStyle",
       [](TALProgressBar& b, bool Change) {
         b.SetBarColorStyle(Change ? cs2Colors : b.BarColorStyle());
       }},
      {"BarColor1", colour(&TALProgressBar::SetBarColor1, &TALProgressBar::BarColor1)},
      {"BarColor2", colour(&TALProgressBar::SetBarColor2, &TALProgressBar::BarColor2)},
      {"BarColor3", colour(&TALProgressBar::SetBarColor3, &TALProgressBar::BarColor3)},
      {"BackgroundColor",
       colour(&TALProgressBar::SetBackgroundColor, &TALProgressBar::BackgroundColor)},
      {"BorderColor1", colour(&TALProgressBar::SetBorderColor1, &TALProgressBar::BorderColor1)},
      {"BorderColor2", colour(&TALProgressBar::SetBorderColor2, &TALProgressBar::BorderColor2)},
      {"ShowBorder", flag(&TALProgressBar::SetShowBorder, &TALProgressBar::ShowBorder)},
      {"ShowPosText", flag(&TALProgressBar::SetShowPosText, &TALProgressBar::ShowPosText)},
      {"Percentage", flag(&TALProgressBar::SetPercentage, &TALProgressBar::Percentage)},
      {"PosTextPrefix",
       [](TALProgressBar& b, bool Change) {
         // Appending x gives a new string on each change; the unchanged call passes the current
         // text back.
         b.SetPosTextPrefix(Change ? b.PosTextPrefix() + "x" : b.PosTextPrefix());
       }},
      {"PosTextSuffix",
       [](TALProgressBar& b, bool Change) {
         b.SetPosTextSuffix(Change ? b.PosTextSuffix() + "x" : b.PosTextSuffix());
       }},
  };
  // Changes build up on one bar over the loop, so each setter runs against earlier results such as
  // Min -5 and Max 200. Exactly one more present per change means exactly one draw.
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    const int presents = window.PresentCount;
    set(*bar, false);
    EXPECT_EQ(window.PresentCount, presents);
    set(*bar, true);
    EXPECT_EQ(window.PresentCount, presents + 1);
  }
}

TEST_F(ProgressBarTest, PositionTextIsCentredInTheControlFont) {
  struct Case {
    std::function<void(TALProgressBar&)> setup;
    std::string text;
  } cases[] = {
      {[](TALProgressBar& b) { b.SetPosition(50); }, "50"},
      {[](TALProgressBar& b) {
         // The percentage goes by Position over Max, not over the range: 70 / 120 is 58.3, shown
         // as 58, where (70 - 20) / 100 would be 50.
         b.SetMin(20);
         b.SetMax(120);
         b.SetPosition(70);
         b.SetPercentage(true);
       },
       "58"},
      {[](TALProgressBar& b) {
         b.SetMax(8);
         b.SetPosition(1);
         b.SetPercentage(true);
       },
       "12"},  // 12.5
      {[](TALProgressBar& b) {
         // With Max 0 the percentage shows 0.
         b.SetMin(-10);
         b.SetMax(0);
         b.SetPosition(-5);
         b.SetPercentage(true);
       },
       "0"},
      {[](TALProgressBar& b) {
         b.SetPosition(7);
         b.SetPosTextPrefix("L=");
         b.SetPosTextSuffix(" dB");
       },
       "L=7 dB"},
      {[](TALProgressBar& b) {
         b.SetPosition(50);
         // Font size and colour matter here, because the expected text is drawn with the bar's own
         // font.
         b.Font().SetSize(14);
         b.Font().SetColor(clPurple);
       },
       "50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TALProgressBar* bar = NewBar(200, 20, false);
    c.setup(*bar);
    bar->SetShowPosText(false);
    // Two snapshots without text are taken; only the expected one gets the text drawn on it by
    // hand.
    auto expected = Shown(bar);
    auto without = Shown(bar);
    TCanvas& canvas = expected->Canvas();
    canvas.SetFont(bar->Font());
    const TSize size = canvas.TextExtent(c.text);
    canvas.Brush().SetStyle(bsClear);
    // The text is centred by halving in integers, with a clear brush so the bar shows behind it: a
    // text cx wide starts at 100 - cx / 2.
    canvas.TextOut(200 / 2 - size.cx / 2, 20 / 2 - size.cy / 2, c.text);
    // Guards against a text that draws nothing, which would let the last comparison pass without
    // any text.
    ASSERT_NE(FirstDifference(*expected, *without), "");

    // Turning the text back on must reproduce the hand-drawn image pixel for pixel.
    bar->SetShowPosText(true);
    EXPECT_EQ(FirstDifference(*Shown(bar), *expected), "");
    delete bar;
  }
}

// In the two-colour style one run spans all 200 columns. Column 100 is index 101 of 200, so red is
// 10 + 100 * 240 / 199 = 130.6 -> 131, green is 20 - 100 * 15 / 199 = 12.46 -> 12, and blue is 30
// + 100 * 98 / 199 = 79.2 -> 79.
TEST_F(ProgressBarTest, TwoAndOneColourStyles) {
  TALProgressBar* bar = NewBar(200, 20, true);
  bar->SetPosition(100);
  bar->SetBarColorStyle(cs2Colors);
  bar->SetBarColor1(RGB(10, 20, 30));
  bar->SetBarColor2(RGB(250, 5, 128));
  EXPECT_EQ(At(bar, 0, 10), RGB(10, 20, 30));
  EXPECT_EQ(At(bar, 100, 10), RGB(131, 12, 79));  // index 101 of 200
  EXPECT_EQ(At(bar, 199, 10), RGB(250, 5, 128));
  // Right to left mirrors the run, so BarColor2 is at the start of the track.
  bar->SetDirection(pdRightToLeft);
  EXPECT_EQ(At(bar, 0, 10), RGB(250, 5, 128));
  EXPECT_EQ(At(bar, 199, 10), RGB(10, 20, 30));

  // The one-colour style fills with BarColor1 alone; setting BarColor3 has no effect.
  bar->SetBarColorStyle(cs1Color);
  bar->SetBarColor1(clTeal);
  bar->SetBarColor3(clBlue);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(At(bar, x, y), clTeal) << x << "," << y;
}

// Both pictures are tiled from the bar's top-left corner: the bar picture over the filled columns
// 0 to 99, and the back picture over the rest. The back tile's phase comes from x itself, not from
// where the fill ends.
TEST_F(ProgressBarTest, TilesTheBarAndBackPicturesFromTheCorner) {
  const auto bar_tile = [](int x, int y) { return RGB(x * 16, y * 16, 200); };
  const auto back_tile = [](int x, int y) { return RGB(x * 30, 50, y * 30); };
  TBitmap bar_picture(16, 16), back_picture(8, 8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) bar_picture.Canvas().SetPixel(x, y, bar_tile(x, y));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) back_picture.Canvas().SetPixel(x, y, back_tile(x, y));

  TALProgressBar* bar = NewBar(200, 20, true);
  bar->SetBarBitmap(&bar_picture);
  bar->SetBackBitmap(&back_picture);
  bar->SetPosition(50);
  bar_picture.SetSize(4, 4);  // the bar keeps its own copy
  // This repaint draws from the bar's stored pictures after the caller's bitmap has shrunk.
  Form->Invalidate();
  Application->ProcessMessages();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x)
      ASSERT_EQ(At(bar, x, y), x < 100 ? bar_tile(x % 16, y % 16) : back_tile(x % 8, y % 8))
          << x << "," << y;

  // Clearing both pictures brings back the gradient and the plain background.
  bar->SetBarBitmap(nullptr);
  bar->SetBackBitmap(nullptr);
  EXPECT_EQ(At(bar, 0, 5), clGreen);
  EXPECT_EQ(At(bar, 150, 5), Face);
}

// Width 100 is set but not yet painted when Position 100 draws. The bar comes out as two 50-column
// runs, so column 49 ends BarColor2 and column 99 ends BarColor3.
TEST_F(ProgressBarTest, PositionRightAfterAResizeShowsTheNewSize) {
  TALProgressBar* bar = NewBar(200, 20, true);
  bar->SetPosition(50);
  bar->SetWidth(100);
  bar->SetPosition(100);  // before the resize's own repaint
  EXPECT_EQ(At(bar, 49, 5), clYellow);
  EXPECT_EQ(At(bar, 99, 5), clRed);
}

// The level bar is set ten times a second: a position that changes no pixel (the same filled
// length, no text) is not drawn, though its value reaches assistive technology; one that moves
// the bar's end, or changes a text shown, is drawn at once.
TEST_F(ProgressBarTest, PositionThatChangesNoPixelIsNotDrawn) {
  // With Max 1000 over 200 columns, the filled length is Position / 5, rounded. 501 and 502 stay
  // at 100 columns and are not drawn, while 503 reaches 100.6 -> 101 and is drawn. 498 gives 99.6
  // -> 100 after 497's 99, and 1 gives 0.2 -> 0, the same as 0.
  TALProgressBar* bar = NewBar(200, 20, true);  // a track of 200 columns
  bar->SetName("Level");
  bar->SetBackgroundColor(clNavy);
  bar->SetMax(1000);  // a column for each 5 positions
  bar->SetPosition(500);
  Application->ProcessMessages();
  THeadlessWindow& window = Backend->Window(*Form);
  // Reports from setup are dropped, so each step checks only its own.
  window.AccessibleReports.clear();
  const struct {
    int Position;
    bool Drawn;
    int Filled;
  } steps[] = {
      {501, false, 100}, {502, false, 100},  // 100.2, 100.4
      {503, true, 101},                      // 100.6
      {497, true, 99},   {498, true, 100},   // 99.4, 99.6
      {0, true, 0},      {1, false, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Position);
    const int presents = window.PresentCount;
    bar->SetPosition(s.Position);
    EXPECT_EQ(window.PresentCount, presents + (s.Drawn ? 1 : 0));
    // Every step reports the new value, whether it is drawn or not.
    ASSERT_FALSE(window.AccessibleReports.empty());
    EXPECT_EQ(window.AccessibleReports.back().Description.Value, s.Position);
    window.AccessibleReports.clear();
    // What shows is the bar for the position, drawn or not.
    if (s.Filled > 0) {
      EXPECT_NE(At(bar, s.Filled - 1, 10), clNavy);
    }
    // Column Filled is the first background column.
    EXPECT_EQ(At(bar, s.Filled, 10), clNavy);
  }

  // With the position text shown, every position is drawn.
  bar->SetShowPosText(true);
  const int presents = window.PresentCount;
  bar->SetPosition(2);
  EXPECT_EQ(window.PresentCount, presents + 1);

  // A resize not yet painted: the next position draws at the new size.
  bar->SetShowPosText(false);
  // Width 100 is not yet painted. Position 3 fills 100 * 3 / 1000 = 0.3 -> 0 columns, the same as
  // 2 did at the old width, yet it is drawn because the size changed.
  bar->SetWidth(100);
  const int resized = window.PresentCount;
  bar->SetPosition(3);
  EXPECT_EQ(window.PresentCount, resized + 1);
}
