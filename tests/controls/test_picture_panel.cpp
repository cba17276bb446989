// The picture panel on the headless backend: the tinted copy of the parent with blur and shadow,
// the pictures and the outline, and when the parent's snapshot is retaken.
#include <cmath>
#include <memory>

#include "ControlsFixture.h"
#include "controls/PicPanel.h"

namespace {

uint32_t Grey(uint32_t V) {
  return V << 16 | V << 8 | V;
}

class PicturePanelTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    Form->SetBounds(100, 100, 260, 240);
    Form->Show();
  }
  TPicturePanel* NewPanel(int L, int T, int W, int H) {
    auto* panel = new TPicturePanel(Form);
    panel->SetParent(Form);
    panel->SetBounds(L, T, W, H);
    panel->SetColor(clRed);  // must never show through a tinted background
    return panel;
  }
  // Paints until nothing is left to paint.
  void Paint() {
    Form->Invalidate();
    for (int i = 0; i < 5 && !Form->DamagedArea().IsEmpty(); ++i) Application->ProcessMessages();
  }
  static std::unique_ptr<TBitmap> Solid(int W, int H, TColor Colour) {
    auto b = std::make_unique<TBitmap>(W, H);
    b->Canvas().Brush().SetColor(Colour);
    b->Canvas().FillRect({0, 0, W, H});
    return b;
  }
  static void SetPicture(TPicture& Picture, const TBitmap& Bitmap) { Picture.SetGraphic(&Bitmap); }
};

}  // namespace

TEST(BlurPassTest, AveragesDiagonalsReadingNewValuesAboveAndLeft) {
  TBitmap b(2, 2);
  b.ScanLine(0)[0] = Grey(0);
  b.ScanLine(0)[1] = Grey(40);
  b.ScanLine(1)[0] = Grey(80);
  b.ScanLine(1)[1] = Grey(120);
  BlurPass(b);
  // (0,0): 0 + 80 + 40 + 120 = 240 / 4; (1,0): 60 + 40 + 80 + 120 = 300 / 4;
  // (0,1): 60 + 80 + 75 + 120 = 335 / 4 rounded down; (1,1): 60 + 83 + 75 + 120 = 338 / 4.
  EXPECT_EQ(b.Pixel(0, 0), Grey(60));
  EXPECT_EQ(b.Pixel(1, 0), Grey(75));
  EXPECT_EQ(b.Pixel(0, 1), Grey(83));
  EXPECT_EQ(b.Pixel(1, 1), Grey(84));

  TBitmap channels(1, 1);
  channels.ScanLine(0)[0] = 0x0A141E;
  BlurPass(channels);
  EXPECT_EQ(channels.Pixel(0, 0), 0x0A141Eu);  // channels stay apart
}

TEST_F(PicturePanelTest, TintWeighsBlendColorByTheLowByteOfBlendAlpha) {
  const struct {
    TColor Under;
    int Alpha;
    TColor Expected;
  } cases[] = {
      {RGB(10, 20, 30), 0, RGB(10, 20, 30)},
      {RGB(10, 20, 30), 255, RGB(213, 222, 227)},
      {clBlack, 128, RGB(106, 111, 113)},  // 213 * 128 / 255 = 106.9 and so on, rounded down
      {clBlack, 384, RGB(106, 111, 113)},
  };
  for (const auto& c : cases) {
    // A new panel for each: the parent's snapshot is kept while the parent keeps its size.
    Form->SetColor(c.Under);
    auto* panel = NewPanel(20, 30, 80, 60);
    panel->SetShowBlend(true);
    panel->SetShadowValue(0);
    panel->SetBlendAlpha(c.Alpha);
    Paint();
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x)
        ASSERT_EQ(At(panel, x, y), c.Expected) << c.Alpha << " at " << x << "," << y;
    delete panel;
  }
}

TEST_F(PicturePanelTest, BlurKeepsAUniformBackgroundAndSmoothsAnEdge) {
  Form->SetColor(RGB(40, 80, 120));
  auto* panel = NewPanel(20, 30, 80, 60);
  panel->SetShowBlend(true);
  panel->SetShadowValue(0);
  panel->SetBlendAlpha(0);
  panel->SetBlurAmout(7);
  Paint();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(At(panel, x, y), RGB(40, 80, 120)) << x << "," << y;

  // A white control beside a black form: the panel's copy of the edge is blurred.
  Form->SetColor(clBlack);
  auto* white = new TPicturePanel(Form);
  white->SetParent(Form);
  white->SetBounds(60, 0, 200, 240);
  white->SetColor(clWhite);
  panel->BringToFront();
  panel->SetBlurAmout(1);
  Paint();
  EXPECT_EQ(At(panel, 40, 10), RGB(40, 80, 120));  // the old snapshot is still in use
  Form->SetHeight(241);  // a new parent height retakes it, now with the white part
  Paint();
  // Column 40 of the panel is the white control's first: the blurred edge rises from black to
  // white across it, greys on both sides of it.
  EXPECT_EQ(At(panel, 30, 10), clBlack);
  EXPECT_GT(GetRValue(At(panel, 39, 10)), 0);
  EXPECT_LT(GetRValue(At(panel, 40, 10)), 255);
  for (int x = 31; x < 80; ++x)
    ASSERT_GE(GetRValue(At(panel, x, 10)), GetRValue(At(panel, x - 1, 10))) << x;
  EXPECT_GT(GetRValue(At(panel, 79, 10)), 240);  // each mean rounds down
}

TEST_F(PicturePanelTest, ShadowDarkensOnlyTheOuterEightPixelsOfTheUntintedBands) {
  Form->SetColor(RGB(200, 200, 200));
  const int w = 90, h = 70;
  auto* panel = NewPanel(20, 30, w, h);
  panel->SetShowBlend(true);
  panel->SetBlendColor(clWhite);
  panel->SetBlendAlpha(255);
  panel->SetShadowValue(12);
  panel->SetCtl3D(false);
  panel->SetRecColor(clBlue);
  Paint();

  TBitmap mask(w + 8, h + 8);
  mask.Canvas().Brush().SetColor(clBlack);
  mask.Canvas().FillRect({8, 8, w - 8, h - 8});
  for (int i = 0; i < 3; ++i) BlurPass(mask);
  const auto shadowed = [&](int X, int Y) {
    const int m = GetRValue(PixelToColor(mask.Pixel(X, Y)));
    const int v = 200 + static_cast<int>(std::floor((m - 200) * 200 / 256.0));
    return v < 200 ? v : 200;
  };
  bool darkened = false;
  for (int y = 1; y < h; ++y)
    for (int x = 1; x < w; ++x) {
      if (x == w - 9 || y == h - 9) continue;  // the outline
      int expected = 255;
      if (x >= w - 8 || y >= h - 8)
        expected = shadowed(x, y);
      else if (x >= w - 12 || y >= h - 12)
        expected = 200;
      darkened = darkened || expected < 200;
      ASSERT_EQ(At(panel, x, y), RGB(expected, expected, expected)) << x << "," << y;
    }
  EXPECT_TRUE(darkened);
  EXPECT_EQ(At(panel, w - 1, 0), RGB(200, 200, 200));  // the mask is white up there
  // The outline stops 8 pixels short of the right and bottom edges.
  EXPECT_EQ(At(panel, 0, 0), clBlue);
  EXPECT_EQ(At(panel, w - 9, 20), clBlue);
  EXPECT_EQ(At(panel, 20, h - 9), clBlue);
  EXPECT_NE(At(panel, w - 8, 20), clBlue);

  // Without a shadow: no bands, and the outline runs round the whole panel.
  panel->SetShadowValue(0);
  Paint();
  EXPECT_EQ(At(panel, w - 1, 20), clBlue);
  EXPECT_EQ(At(panel, 20, h - 1), clBlue);
  EXPECT_EQ(At(panel, w - 2, h - 2), clWhite);
}

TEST_F(PicturePanelTest, PicturesAreTiledAndAnchored) {
  Form->SetBounds(0, 0, 400, 240);
  auto* panel = NewPanel(10, 10, 100, 50);
  panel->SetColor(clWhite);
  auto tile = Solid(40, 40, clBlue);
  tile->ScanLine(0)[0] = ColorToPixel(clRed);
  SetPicture(panel->Pic(), *tile);
  Paint();
  int red = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      if (At(panel, x, y) == clRed) {
        ++red;
        EXPECT_TRUE(x % 40 == 0 && y % 40 == 0) << x << "," << y;
      }
  EXPECT_EQ(red, 6);
  EXPECT_EQ(At(panel, 99, 49), clBlue);

  auto* right = NewPanel(10, 70, 300, 40);
  right->SetColor(clWhite);
  right->SetRXX(4);
  right->SetRYY(5);
  right->SetLXX(3);
  right->SetLYY(6);
  SetPicture(right->RPic(), *Solid(32, 10, clLime));
  SetPicture(right->LPic(), *Solid(8, 8, clNavy));
  Paint();
  EXPECT_EQ(At(right, 263, 5), clWhite);
  EXPECT_EQ(At(right, 264, 5), clLime);
  EXPECT_EQ(At(right, 295, 14), clLime);
  EXPECT_EQ(At(right, 296, 5), clWhite);
  EXPECT_EQ(At(right, 264, 4), clWhite);
  EXPECT_EQ(At(right, 3, 6), clNavy);
  EXPECT_EQ(At(right, 2, 6), clWhite);
  EXPECT_EQ(At(right, 10, 13), clNavy);

  // A change inside a picture repaints the panel.
  right->LPic().Bitmap().SetSize(8, 9);
  EXPECT_FALSE(IntersectRect(Form->DamagedArea(), right->VisibleRect()).IsEmpty());
  Paint();
  EXPECT_EQ(At(right, 3, 6), clWhite);  // a resized bitmap is white
}

TEST_F(PicturePanelTest, BackgroundIsColourGradientOrDesignerColour) {
  auto* panel = NewPanel(20, 30, 40, 100);
  Paint();
  EXPECT_EQ(At(panel, 5, 50), clRed);
  panel->SetGradiented(true);
  Paint();
  EXPECT_EQ(At(panel, 5, 50), RGB(234, 238, 241));  // the gradient panel's step 129
  panel->SetShowBlend(true);
  panel->SetDesigning(true);
  Paint();
  EXPECT_EQ(At(panel, 5, 50), clRed);
  EXPECT_EQ(panel->SnapshotCount(), 0);
}

TEST_F(PicturePanelTest, SnapshotIsRetakenOnlyWhenItCanBeStale) {
  auto* panel = NewPanel(20, 30, 80, 60);
  panel->SetShowBlend(true);
  Paint();
  EXPECT_EQ(panel->SnapshotCount(), 1);
  EXPECT_TRUE(panel->Visible());
  const struct {
    TRect FormBounds;
    int Snapshots;
  } steps[] = {
      {Bounds(150, 120, 260, 240), 1},  // moved, fully on the screen
      {Bounds(150, 120, 260, 250), 2},  // resized
      {Bounds(-20, 120, 260, 240), 3},  // resized, partly off the screen
      {Bounds(-10, 120, 260, 240), 4},  // moved while partly off: what it shows changed
      {Bounds(50, 60, 260, 240), 5},    // moved back fully on
      {Bounds(70, 60, 260, 240), 5},
  };
  for (const auto& s : steps) {
    Form->SetBoundsRect(s.FormBounds);
    Paint();
    EXPECT_EQ(panel->SnapshotCount(), s.Snapshots) << s.FormBounds.Left;
  }
}

// The tinted background is made before the paint, from the kept snapshot: it follows what lies
// under the panel only when the snapshot is retaken (the rules above), and follows the panel's
// place and the tint at once. Each pixel is the tint over the picture under it, from the rules.
TEST_F(PicturePanelTest, TintedBackgroundFollowsTheSnapshotThePlaceAndTheTint) {
  const auto under = [](int X, int Y, int Blue) { return RGB(X & 0xFF, Y & 0xFF, Blue); };
  const auto picture = [&](int Blue) {
    auto b = std::make_unique<TBitmap>(260, 240);
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 260; ++x) b->ScanLine(y)[x] = ColorToPixel(under(x, y, Blue));
    return b;
  };
  auto* backdrop = NewPanel(0, 0, 260, 240);  // untinted, the picture over all of it
  SetPicture(backdrop->Pic(), *picture(50));
  auto* panel = NewPanel(20, 30, 80, 60);
  panel->SetShowBlend(true);
  panel->SetShadowValue(0);
  panel->SetBlendColor(RGB(0, 0, 255));
  panel->SetBlendAlpha(51);
  const auto expectTinted = [&](int Blue, const char* Step) {
    const uint32_t a = panel->BlendAlpha() & 0xFF;
    const auto mix = [&](uint32_t Tint, uint32_t Under) {
      return (Tint * a + Under * (255 - a)) / 255;
    };
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const TColor c = under(panel->Left() + x, panel->Top() + y, Blue);
        ASSERT_EQ(At(panel, x, y),
                  RGB(mix(0, GetRValue(c)), mix(0, GetGValue(c)), mix(255, GetBValue(c))))
            << Step << " at " << x << "," << y;
      }
  };
  Paint();
  expectTinted(50, "first paint");
  EXPECT_EQ(panel->SnapshotCount(), 1);
  EXPECT_EQ(panel->BackgroundCount(), 1);

  // The picture under it changes: the panel is painted again, from the kept snapshot.
  SetPicture(backdrop->Pic(), *picture(150));
  Application->ProcessMessages();
  EXPECT_EQ(At(backdrop, 5, 5), under(5, 5, 150));
  expectTinted(50, "picture changed");
  EXPECT_EQ(panel->BackgroundCount(), 1);

  panel->SetLeft(45);  // moved: made again from the kept snapshot, at the new place
  Application->ProcessMessages();
  expectTinted(50, "moved");
  EXPECT_EQ(panel->SnapshotCount(), 1);

  Form->SetHeight(241);  // a new parent height retakes the snapshot: the new picture shows
  Application->ProcessMessages();
  expectTinted(150, "snapshot retaken");
  EXPECT_EQ(panel->SnapshotCount(), 2);

  panel->SetBlendAlpha(200);
  Application->ProcessMessages();
  expectTinted(150, "new tint");
  EXPECT_EQ(panel->BackgroundCount(), 4);
}

// The snapshot is painted off screen: the panel never leaves the screen for it, so a drag that
// holds the mouse and a child that holds the focus keep them, and nothing is left to repaint.
TEST_F(PicturePanelTest, TakingASnapshotChangesNothingButTheSnapshot) {
  auto* panel = NewPanel(20, 30, 80, 60);
  panel->SetShowBlend(true);
  panel->SetMoveWho(mwSelf);
  auto* child = new TPanel(Form);
  child->SetParent(panel);
  child->SetBounds(50, 40, 20, 10);
  Paint();
  child->SetFocus();
  Backend->MouseDown(*Form, 30, 40);
  ASSERT_EQ(Form->CaptureControl(), panel);
  const int presents = Backend->Window(*Form).PresentCount;

  Form->SetHeight(250);  // the next paint retakes the snapshot
  Application->ProcessMessages();
  EXPECT_EQ(panel->SnapshotCount(), 2);
  EXPECT_EQ(Form->CaptureControl(), panel);
  EXPECT_EQ(Form->ActiveControl(), child);
  EXPECT_TRUE(panel->Visible());
  EXPECT_TRUE(Form->DamagedArea().IsEmpty());
  EXPECT_EQ(Backend->Window(*Form).PresentCount, presents + 1);
  // The default tint, weighed 128 of 255, over the white form.
  const auto tinted = [](int Tint) { return (Tint * 128 + 255 * 127) / 255; };
  EXPECT_EQ(At(panel, 5, 5), RGB(tinted(0xD5), tinted(0xDE), tinted(0xE3)));
  Backend->MouseUp(*Form, 30, 40);
}

TEST_F(PicturePanelTest, DragsLikeTheGradientPanelAndRepaintsOnEveryRelease) {
  auto* panel = NewPanel(20, 30, 80, 60);
  panel->SetMoveWho(mwSelf);
  int downs = 0, ups = 0;
  panel->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int, int) { ++downs; };
  panel->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int, int) { ++ups; };
  Paint();
  Backend->MouseDown(*Form, 30, 40);
  Backend->MouseMove(*Form, 45, 42, {ssLeft});
  Backend->MouseUp(*Form, 45, 42);
  EXPECT_EQ(panel->BoundsRect(), Bounds(35, 32, 80, 60));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  Paint();
  Backend->MouseDown(*Form, 50, 50, mbRight);
  Backend->MouseUp(*Form, 50, 50, mbRight);
  EXPECT_EQ(IntersectRect(Form->DamagedArea(), panel->VisibleRect()), panel->VisibleRect());
}
