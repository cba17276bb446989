// The gradient panel on the headless backend: the gradient shapes, caption placement, bevels and
// dragging the panel or its form with injected mouse input.
#include <memory>
#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "controls/panelmovegradient.h"

namespace {

const TColor Highlight = ColorToRGB(clBtnHighlight);
const TColor Shadow = ColorToRGB(clBtnShadow);

class GradientPanelTest : public ControlsTest {
 protected:
  TKPanelMvGrad* NewPanel(int L, int T, int W, int H) {
    auto* panel = new TKPanelMvGrad(Form);
    panel->SetParent(Form);
    panel->SetBounds(L, T, W, H);
    return panel;
  }
  void Paint() {
    Form->Invalidate();
    Application->ProcessMessages();
  }
  static std::unique_ptr<TBitmap> Copy(const TBitmap& Source) {
    auto b = std::make_unique<TBitmap>();
    b->Assign(Source);
    return b;
  }
};

}  // namespace

TEST(GradientStep, RoundsHalvesAwayFromZeroAndWrapsToEightBits) {
  // 129 * -42 / 255 = -21.2, 129 * -33 / 255 = -16.7, 129 * -28 / 255 = -14.2
  EXPECT_EQ(TKPanelMvGrad::StepColor(0xFFFFFF, 0xE3DED5, 129, 255), RGB(234, 238, 241));
  EXPECT_EQ(TKPanelMvGrad::StepColor(0xFFFFFF, 0xE3DED5, 255, 255), TColor{0xE3DED5});
  // 1 * 255 / 2 = 127.5 rounds to 128; 1 * -255 / 2 to -128.
  EXPECT_EQ(TKPanelMvGrad::StepColor(RGB(0, 255, 0), RGB(255, 0, 0), 1, 2), RGB(128, 127, 0));
  // System colours are taken as plain numbers, not resolved: 0xFF0000nn has blue 0.
  EXPECT_EQ(TKPanelMvGrad::StepColor(clBtnFace, clBtnFace, 3, 255), RGB(15, 0, 0));
}

TEST_F(GradientPanelTest, DefaultVerticalGradientOnAHundredRows) {
  auto* panel = NewPanel(10, 10, 40, 100);
  EXPECT_EQ(panel->BevelOuter(), bvNone);
  EXPECT_EQ(panel->Caption(), "");
  Paint();
  const struct {
    int Row;
    TColor Colour;
  } cases[] = {
      {0, clWhite},
      // Bands 127 and 128 are empty; row 50 takes step 129.
      {50, RGB(234, 238, 241)},
      {99, RGB(213, 222, 227)},  // step 254, already the end colour
  };
  for (const auto& c : cases)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(panel, x, c.Row), c.Colour) << x << "," << c.Row;
}

TEST_F(GradientPanelTest, HorizontalBandsAreTwoColumnsWideOnFiveHundredTwelve) {
  Form->SetBounds(0, 0, 600, 100);
  auto* panel = NewPanel(0, 0, 512, 20);
  panel->SetGradientStyle(gsHorizontal);
  panel->SetBeginColor(RGB(0, 0, 0));
  panel->SetEndColor(RGB(255, 128, 0));  // red steps by exactly 1 per step
  Paint();
  for (int x = 0; x < 512; ++x) {
    ASSERT_EQ(GetRValue(At(panel, x, 7)), x / 2) << x;
    ASSERT_EQ(At(panel, x, 0), At(panel, x, 19)) << x;
  }
  // Step 128: green 128 * 128 / 255 = 64.25.
  EXPECT_EQ(At(panel, 256, 3), RGB(128, 64, 0));
}

TEST_F(GradientPanelTest, CentreStylesMirrorAroundTheMiddle) {
  const TColor begin = RGB(0, 0, 0), end = RGB(250, 100, 10);
  auto* vertical = NewPanel(0, 0, 30, 100);
  vertical->SetGradientStyle(gsVerticalCenter);
  vertical->SetBeginColor(begin);
  vertical->SetEndColor(end);
  auto* horizontal = NewPanel(40, 0, 101, 30);
  horizontal->SetGradientStyle(gsHorizontalCenter);
  horizontal->SetBeginColor(begin);
  horizontal->SetEndColor(end);
  auto* flat = NewPanel(150, 0, 20, 1);  // too low for any band: keeps what was there
  flat->SetGradientStyle(gsVerticalCenter);
  Paint();

  EXPECT_EQ(At(vertical, 5, 0), begin);
  EXPECT_EQ(At(vertical, 5, 99), begin);
  EXPECT_EQ(At(vertical, 5, 49), end);
  EXPECT_EQ(At(vertical, 5, 50), end);
  for (int y = 0; y < 100; ++y) ASSERT_EQ(At(vertical, 29, y), At(vertical, 0, 99 - y)) << y;

  int end_columns = 0;
  for (int x = 0; x < 101; ++x) {
    ASSERT_EQ(At(horizontal, x, 0), At(horizontal, 100 - x, 29)) << x;
    if (At(horizontal, x, 10) == end) {
      ++end_columns;
      EXPECT_EQ(x, 50);
    }
  }
  EXPECT_EQ(end_columns, 1);
  EXPECT_EQ(At(horizontal, 0, 10), begin);
}

TEST_F(GradientPanelTest, ShrinkingShapesStartAtTheEdgesAndEndInTheCentre) {
  for (TGradientStyle style : {gsElliptic, gsRectangle}) {
    auto* panel = NewPanel(10, 10, 120, 80);
    panel->SetGradientStyle(style);
    panel->SetBeginColor(RGB(0, 0, 0));
    panel->SetEndColor(RGB(255, 255, 255));
    Paint();
    // Later shapes still reach the corner for a few steps (a rectangle's edges move by less
    // than a pixel per step), so it shows an early, dark step.
    EXPECT_LT(GetRValue(At(panel, 0, 0)), 20) << style;
    if (style == gsRectangle) {
      // 120 / 2 / 255 = 0.235 per step: steps 0 to 3 cover column 0; the last column and row
      // are never covered and keep the outer colour.
      EXPECT_EQ(At(panel, 0, 0), RGB(3, 3, 3));
      for (int y = 0; y < 80; ++y) ASSERT_EQ(At(panel, 119, y), clBlack) << y;
      for (int x = 0; x < 120; ++x) ASSERT_EQ(At(panel, x, 79), clBlack) << x;
    }
    // Every pixel nearer the centre along the diagonal is at least as light.
    int last = -1;
    for (int k = 0; k < 39; ++k) {
      const int v = GetRValue(At(panel, k * 3 / 2, k));
      ASSERT_GE(v, last) << style << " " << k;
      last = v;
    }
    EXPECT_GT(GetRValue(At(panel, 59, 39)), 240) << style;
    delete panel;
  }
}

TEST_F(GradientPanelTest, CaptionIsPlacedByAlignmentInsideTheBevels) {
  const std::string text = "Wave";
  for (TAlignment alignment : {taLeftJustify, taRightJustify, taCenter}) {
    auto* panel = NewPanel(10, 10, 160, 40);
    panel->SetBeginColor(clWhite);
    panel->SetEndColor(clWhite);
    panel->SetBevelOuter(bvRaised);
    panel->SetBevelWidth(2);
    panel->SetAlignment(alignment);
    panel->SetCaption(text);
    panel->SetShowCaption(true);
    panel->Font().SetColor(clRed);
    Paint();

    TBitmap expected(160, 40);
    expected.Canvas().SetFont(panel->Font());
    expected.Canvas().Brush().SetStyle(bsClear);
    const TSize size = expected.Canvas().TextExtent(text);
    const int x = alignment == taLeftJustify    ? 2
                  : alignment == taRightJustify ? 160 - size.cx - 2
                                                : (160 - size.cx) / 2;
    expected.Canvas().TextOut(x, (40 - size.cy) / 2, text);
    bool inked = false;
    for (int py = 2; py < 38; ++py)
      for (int px = 2; px < 158; ++px) {
        const TColor want = PixelToColor(expected.Pixel(px, py));
        ASSERT_EQ(At(panel, px, py), want) << alignment << " at " << px << "," << py;
        inked = inked || want != clWhite;
      }
    EXPECT_TRUE(inked);
    delete panel;
  }
}

TEST_F(GradientPanelTest, BevelsLightTopLeftDarkBottomRight) {
  auto* panel = NewPanel(10, 10, 50, 30);
  panel->SetBeginColor(clWhite);
  panel->SetEndColor(clWhite);
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelInner(bvLowered);
  panel->SetBevelWidth(2);
  Paint();
  const int r = 49, d = 29;
  const struct {
    int X, Y;
    TColor Colour;
  } cases[] = {
      {0, 0, Highlight},      {1, 1, Highlight},      {0, d, Highlight},  // outer light start
      {r, 0, Shadow},         {r, d, Shadow},         {1, d - 1, Highlight},  {r - 1, 1, Shadow},
      {5, d, Shadow},         {5, d - 1, Shadow},     {2, 2, Shadow},         {3, 3, Shadow},
      {10, 2, Shadow},  // inner, lowered
      {r - 2, 10, Highlight}, {r - 3, 10, Highlight}, {10, d - 2, Highlight}, {4, 4, clWhite},
  };
  for (const auto& c : cases) EXPECT_EQ(At(panel, c.X, c.Y), c.Colour) << c.X << "," << c.Y;
}

TEST_F(GradientPanelTest, DraggingTheActiveFormMovesItOnRelease) {
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(100, 50, 260, 240);
  Form->Show();
  ASSERT_EQ(Screen->ActiveForm(), Form);
  auto* panel = NewPanel(10, 10, 60, 30);
  panel->SetMoveWho(mwParent);
  int hides = 0;
  Form->OnHide = [&](TComponent*) { ++hides; };
  Paint();
  const auto before = Copy(Form->Framebuffer());
  const uint32_t corner = before->Pixel(0, 0);

  Backend->MouseDown(*Form, 15, 15);
  EXPECT_TRUE(Backend->Window(*Form).Captured);
  // The outline lies on the form's own edge: screen (100, 50) is form (0, 0), an inverted dot.
  EXPECT_EQ(Form->Framebuffer().Pixel(0, 0), corner ^ 0xFFFFFF);
  Backend->MouseMove(*Form, 45, 25, {ssLeft});
  EXPECT_EQ(Form->Framebuffer().Pixel(0, 0), corner);
  EXPECT_EQ(Form->Framebuffer().Pixel(30, 10), before->Pixel(30, 10) ^ 0xFFFFFF);
  EXPECT_EQ(Form->Left(), 100);  // nothing moves while the button is held
  Backend->MouseUp(*Form, 45, 25);
  EXPECT_EQ(Form->BoundsRect(), Bounds(130, 60, 260, 240));
  EXPECT_EQ(Backend->Window(*Form).Bounds, Bounds(130, 60, 260, 240));
  EXPECT_EQ(hides, 1);
  EXPECT_TRUE(Form->Visible());
  EXPECT_FALSE(Backend->Window(*Form).Captured);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 260; ++x)
      ASSERT_EQ(Form->Framebuffer().Pixel(x, y), before->Pixel(x, y)) << x << "," << y;

  // A press and release in one place moves nothing and hides nothing.
  Backend->MouseDown(*Form, 20, 20);
  Backend->MouseUp(*Form, 20, 20);
  EXPECT_EQ(Form->BoundsRect(), Bounds(130, 60, 260, 240));
  EXPECT_EQ(hides, 1);
}

TEST_F(GradientPanelTest, DraggingItselfMovesThePanelInItsParent) {
  Form->Show();
  auto* panel = NewPanel(10, 10, 60, 30);
  panel->SetMoveWho(mwSelf);
  std::vector<std::string> log;
  panel->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int x, int y) {
    log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
  };
  panel->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int x, int y) {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  };
  Paint();
  const auto before = Copy(Form->Framebuffer());

  Backend->MouseDown(*Form, 20, 20);
  // The outline runs along the panel's own bounds in the form: (10, 10) has an even sum.
  EXPECT_EQ(Form->Framebuffer().Pixel(10, 10), before->Pixel(10, 10) ^ 0xFFFFFF);
  Backend->MouseMove(*Form, 35, 40, {ssLeft});
  EXPECT_EQ(Form->Framebuffer().Pixel(10, 10), before->Pixel(10, 10));
  EXPECT_EQ(Form->Framebuffer().Pixel(25, 31), before->Pixel(25, 31) ^ 0xFFFFFF);
  Backend->MouseUp(*Form, 35, 40);
  EXPECT_EQ(panel->BoundsRect(), Bounds(25, 30, 60, 30));
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(log, (std::vector<std::string>{"down 10,10", "up 25,30"}));
  Paint();
  // Rows 0 of a 30-row panel: bands 0 to 3 are empty, step 4 is the first.
  EXPECT_EQ(At(panel, 0, 0), TKPanelMvGrad::StepColor(0xFFFFFF, 0xE3DED5, 4, 255));
  EXPECT_EQ(Form->Framebuffer().Pixel(10, 10), ColorToPixel(clWhite));
}

TEST_F(GradientPanelTest, OnlyTheLeftButtonDrags) {
  Form->Show();
  auto* panel = NewPanel(10, 10, 60, 30);
  panel->SetMoveWho(mwSelf);
  Paint();
  const auto before = Copy(Form->Framebuffer());
  Backend->MouseDown(*Form, 20, 20, mbRight);
  Backend->MouseMove(*Form, 50, 50, {ssRight});
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 260; ++x)
      ASSERT_EQ(Form->Framebuffer().Pixel(x, y), before->Pixel(x, y)) << x << "," << y;
  Backend->MouseUp(*Form, 50, 50, mbRight);
  EXPECT_EQ(panel->BoundsRect(), Bounds(10, 10, 60, 30));

  // With nothing to move a left drag draws and moves nothing.
  panel->SetMoveWho(mwNone);
  Backend->MouseDown(*Form, 20, 20);
  Backend->MouseMove(*Form, 50, 50, {ssLeft});
  Backend->MouseUp(*Form, 50, 50);
  EXPECT_EQ(panel->BoundsRect(), Bounds(10, 10, 60, 30));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 260; ++x)
      ASSERT_EQ(Form->Framebuffer().Pixel(x, y), before->Pixel(x, y)) << x << "," << y;
}

TEST_F(GradientPanelTest, AnotherButtonReleasedDuringADragCancelsIt) {
  Form->Show();
  auto* panel = NewPanel(10, 10, 60, 30);
  panel->SetMoveWho(mwSelf);
  Paint();
  const auto before = Copy(Form->Framebuffer());
  Backend->MouseDown(*Form, 20, 20);
  Backend->MouseMove(*Form, 40, 40, {ssLeft});
  Backend->MouseDown(*Form, 40, 40, mbRight, {ssLeft});
  Backend->MouseUp(*Form, 40, 40, mbRight, {ssLeft});
  EXPECT_EQ(panel->BoundsRect(), Bounds(10, 10, 60, 30));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 260; ++x)
      ASSERT_EQ(Form->Framebuffer().Pixel(x, y), before->Pixel(x, y)) << x << "," << y;
  Backend->MouseUp(*Form, 40, 40);  // the left release then has no drag to end
  EXPECT_EQ(panel->BoundsRect(), Bounds(10, 10, 60, 30));
}
