// Painting into the form's framebuffer: order, clipping, erasing, direct paints, looks.
#include "platform/forms/Buttons.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "tests/support/FormsFixture.h"

namespace {

// Fills its client area with one colour and counts its paints.
class TSolid : public TGraphicControl {
 public:
  TSolid(TComponent* Owner, TWinControl* Parent, TRect Bounds, TColor Fill)
      : TGraphicControl(Owner), FFill(Fill) {
    SetParent(Parent);
    SetBoundsRect(Bounds);
  }
  int Paints = 0;
  void PaintNow() { Paint(); }
  TColor FFill;

 protected:
  void Paint() override {
    ++Paints;
    Canvas().Brush().SetColor(FFill);
    Canvas().FillRect(Rect(-50, -50, 500, 500));  // far beyond: the clip keeps it in
  }
};

// A windowed control that does not erase; its paint draws a frame only.
class TFramed : public TCustomControl {
 public:
  TFramed(TComponent* Owner, TWinControl* Parent, TRect Bounds, bool Erase)
      : TCustomControl(Owner), FErase(Erase) {
    SetParent(Parent);
    SetBoundsRect(Bounds);
  }

 protected:
  void EraseBackground(TCanvas& C) override {
    if (FErase) TCustomControl::EraseBackground(C);
  }
  void Paint() override {
    Canvas().Brush().SetStyle(bsClear);
    Canvas().Rectangle(ClientRect());
  }

 private:
  bool FErase;
};

uint32_t At(TForm* F, int X, int Y) {
  return F->Framebuffer().Pixel(X, Y);
}

}  // namespace

TEST_F(FormsTest, PaintsBackToFrontClippedToParents) {
  Form->SetColor(clWhite);
  auto* panel = new TFramed(Form, Form, Rect(20, 20, 120, 100), true);
  panel->SetColor(clYellow);
  auto* under = new TSolid(Form, Form, Rect(10, 10, 60, 60), clRed);  // graphic: below the panel
  auto* inside = new TSolid(Form, panel, Rect(80, 60, 140, 120), clBlue);  // cut by the panel
  Application->ProcessMessages();
  EXPECT_EQ(At(Form, 5, 5), 0xFFFFFFu);                 // form colour
  EXPECT_EQ(At(Form, 15, 15), ColorToPixel(clRed));     // graphic control
  EXPECT_EQ(At(Form, 20, 20), 0u);                      // panel frame over it
  EXPECT_EQ(At(Form, 30, 30), ColorToPixel(clYellow));  // panel erased in its colour
  EXPECT_EQ(At(Form, 105, 85), ColorToPixel(clBlue));   // child inside the panel
  EXPECT_EQ(At(Form, 119, 99), ColorToPixel(clBlue));   // children over their parent
  EXPECT_EQ(At(Form, 125, 90), 0xFFFFFFu);              // nothing beyond the panel
  EXPECT_EQ(Backend->Window(*Form).Presented, Rect(0, 0, 200, 120));
  (void)under;
  (void)inside;
}

TEST_F(FormsTest, InvalidateRepaintsOnlyWhatIsDamaged) {
  auto* a = new TSolid(Form, Form, Rect(0, 0, 20, 20), clRed);
  auto* b = new TSolid(Form, Form, Rect(100, 0, 120, 20), clBlue);
  Application->ProcessMessages();
  EXPECT_EQ(a->Paints, 1);
  EXPECT_EQ(b->Paints, 1);
  Application->ProcessMessages();
  EXPECT_EQ(a->Paints, 1);  // nothing damaged, nothing painted
  Backend->Window(*Form).Presented = {};
  a->FFill = clLime;
  a->Invalidate();
  Application->ProcessMessages();
  EXPECT_EQ(a->Paints, 2);
  EXPECT_EQ(b->Paints, 1);
  EXPECT_EQ(At(Form, 5, 5), ColorToPixel(clLime));
  EXPECT_EQ(Backend->Window(*Form).Presented, Rect(0, 0, 20, 20));

  // Moving a control repaints where it was and where it is.
  a->SetBounds(40, 40, 20, 20);
  Application->ProcessMessages();
  EXPECT_EQ(At(Form, 5, 5), ColorToPixel(clBtnFace));
  EXPECT_EQ(At(Form, 45, 45), ColorToPixel(clLime));
  // Hiding too.
  a->Hide();
  Application->ProcessMessages();
  EXPECT_EQ(At(Form, 45, 45), ColorToPixel(clBtnFace));
}

TEST_F(FormsTest, EraseBackgroundCanBeLeftOut) {
  auto* back = new TSolid(Form, Form, Rect(0, 0, 100, 100), clRed);
  new TFramed(Form, Form, Rect(10, 10, 50, 50), false);
  new TFramed(Form, Form, Rect(60, 10, 90, 50), true);
  Application->ProcessMessages();
  EXPECT_EQ(At(Form, 20, 20), ColorToPixel(clRed));      // not erased: what lies under shows
  EXPECT_EQ(At(Form, 70, 20), ColorToPixel(clBtnFace));  // erased in its colour
  (void)back;
}

TEST_F(FormsTest, DirectPaintShowsAtOnceAndKeepsWindowedControlsOnTop) {
  auto* below = new TSolid(Form, Form, Rect(0, 0, 100, 100), clRed);
  auto* above = new TFramed(Form, Form, Rect(20, 20, 60, 60), true);
  Application->ProcessMessages();
  Backend->Window(*Form).Presented = {};
  below->FFill = clBlue;
  below->PaintNow();  // outside a paint: draws over everything in its area
  EXPECT_EQ(At(Form, 5, 5), ColorToPixel(clBlue));
  EXPECT_EQ(Backend->Window(*Form).Presented, Rect(0, 0, 100, 100));
  Application->ProcessMessages();  // the windowed control above is painted back
  EXPECT_EQ(At(Form, 30, 30), ColorToPixel(clBtnFace));
  EXPECT_EQ(At(Form, 20, 20), 0u);
  EXPECT_EQ(At(Form, 5, 5), ColorToPixel(clBlue));
  (void)above;
}

TEST_F(FormsTest, ParentColourAndFontFollowTheParent) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  auto* child = new TPanel(Form);
  child->SetParentColor(true);
  child->SetParent(panel);
  panel->SetColor(clTeal);
  EXPECT_EQ(child->Color(), clTeal);
  Form->Font().SetSize(14);
  EXPECT_EQ(panel->Font().Size(), 14);
  EXPECT_EQ(child->Font().Size(), 14);
  child->Font().SetColor(clRed);  // its own font from now on
  EXPECT_FALSE(child->ParentFont());
  Form->Font().SetSize(20);
  EXPECT_EQ(panel->Font().Size(), 20);
  EXPECT_EQ(child->Font().Size(), 14);
  child->SetColor(clRed);
  EXPECT_FALSE(child->ParentColor());
  panel->SetColor(clNavy);
  EXPECT_EQ(child->Color(), clRed);
}

TEST_F(FormsTest, PanelDrawsBevelFaceAndCaption) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(10, 10, 100, 40);
  panel->SetColor(clSilver);
  panel->SetCaption("Hi");
  Application->ProcessMessages();
  EXPECT_EQ(At(Form, 10, 10), ColorToPixel(clBtnHighlight));  // raised: light top-left
  EXPECT_EQ(At(Form, 10, 48), ColorToPixel(clBtnHighlight));
  EXPECT_EQ(At(Form, 10, 49), ColorToPixel(clBtnShadow));   // the bottom line ends there
  EXPECT_EQ(At(Form, 109, 49), ColorToPixel(clBtnShadow));  // dark bottom-right
  EXPECT_EQ(At(Form, 109, 10), ColorToPixel(clBtnShadow));
  EXPECT_EQ(At(Form, 12, 12), ColorToPixel(clSilver));
  bool ink = false;
  for (int x = 50; x < 70; ++x)
    for (int y = 20; y < 40; ++y) ink |= At(Form, x, y) != ColorToPixel(clSilver);
  EXPECT_TRUE(ink);
  panel->SetBevelOuter(bvLowered);
  Application->ProcessMessages();
  EXPECT_EQ(At(Form, 10, 10), ColorToPixel(clBtnShadow));
}

TEST_F(FormsTest, AlignedChildrenFillTheirParent) {
  auto* top = new TPanel(Form);
  top->SetParent(Form);
  top->SetHeight(30);
  top->SetAlign(alTop);
  auto* rest = new TPanel(Form);
  rest->SetParent(Form);
  rest->SetAlign(alClient);
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 30));
  EXPECT_EQ(rest->BoundsRect(), Rect(0, 30, 200, 120));
  Form->SetBounds(0, 0, 300, 200);
  EXPECT_EQ(rest->BoundsRect(), Rect(0, 30, 300, 200));
  EXPECT_EQ(Form->Framebuffer().Width(), 300);
}

TEST_F(FormsTest, SnapshotOfTheParentBeforeAPaint) {
  // A control that, as a paint that draws it is about to begin, has the form paint what lies
  // under it off screen and copies it; its paint only draws the copy. The off-screen paint really
  // happens, into the snapshot only, and leaves nothing to paint again.
  class TSeeThrough : public TCustomControl {
   public:
    explicit TSeeThrough(TComponent* Owner) : TCustomControl(Owner) {}
    TBitmap Snapshot;
    int Prepared = 0;
    bool RefusedDuringPaint = false;

    void PrepareForPaint() override {
      ++Prepared;
      TBitmap under;
      ParentForm()->PaintWithout(*this, Parent()->VisibleRect(), under);
      Snapshot.SetSize(Width(), Height());
      for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x)
          Snapshot.ScanLine(y)[x] = under.Pixel(Left() + x, Top() + y);
    }

   protected:
    void Paint() override {
      // Painting off screen is for before a paint, never within one.
      TBitmap under;
      try {
        ParentForm()->PaintWithout(*this, Parent()->VisibleRect(), under);
      } catch (const EInvalidOperation&) {
        RefusedDuringPaint = true;
      }
      Canvas().Draw(0, 0, Snapshot);
    }
  };
  auto* below = new TSolid(Form, Form, Rect(0, 0, 50, 120), clRed);
  auto* glass = new TSeeThrough(Form);
  glass->SetParent(Form);
  glass->SetBounds(40, 10, 30, 30);
  auto* above = new TSolid(Form, glass, Rect(0, 20, 30, 30), clBlue);  // within the glass
  Application->ProcessMessages();
  EXPECT_EQ(glass->Prepared, 1);
  EXPECT_TRUE(glass->RefusedDuringPaint);
  EXPECT_EQ(glass->Snapshot.Pixel(0, 0), ColorToPixel(clRed));
  EXPECT_EQ(glass->Snapshot.Pixel(29, 0), ColorToPixel(clBtnFace));
  EXPECT_EQ(glass->Snapshot.Pixel(0, 25), ColorToPixel(clRed));  // its child is left out too
  EXPECT_EQ(At(Form, 45, 15), ColorToPixel(clRed));
  EXPECT_EQ(At(Form, 65, 15), ColorToPixel(clBtnFace));
  EXPECT_EQ(At(Form, 45, 35), ColorToPixel(clBlue));
  // Painted once into the snapshot and once into the framebuffer; nothing is left damaged, and
  // the glass never left the screen.
  EXPECT_EQ(below->Paints, 2);
  EXPECT_EQ(above->Paints, 1);
  EXPECT_TRUE(Form->DamagedArea().IsEmpty());
  EXPECT_TRUE(glass->Visible());
  EXPECT_EQ(Backend->Window(*Form).PresentCount, 1);

  // Only a paint that draws the control prepares it.
  below->Invalidate();
  Application->ProcessMessages();
  EXPECT_EQ(glass->Prepared, 2);
  Form->Damage(Rect(100, 100, 110, 110));
  Application->ProcessMessages();
  EXPECT_EQ(glass->Prepared, 2);
}

// Damaged areas that overlap are painted as one, so that nothing under both is painted twice;
// of many areas apart only a few are kept, each holding some of them.
TEST_F(FormsTest, DamageThatOverlapsIsPaintedOnce) {
  Application->ProcessMessages();
  auto* under = new TSolid(Form, Form, Rect(10, 10, 30, 30), clRed);
  Application->ProcessMessages();
  const int paints = under->Paints;
  Form->Damage(Rect(0, 0, 25, 25));
  Form->Damage(Rect(15, 15, 40, 40));
  EXPECT_EQ(Form->DamagedArea(), Rect(0, 0, 40, 40));
  Form->PaintDamaged();
  EXPECT_EQ(under->Paints, paints + 1);

  auto* row = new TSolid(Form, Form, Rect(0, 95, 150, 105), clBlue);
  Application->ProcessMessages();
  const int rowPaints = row->Paints;
  for (int i = 0; i < 8; ++i) Form->Damage(Bounds(i * 20, 100, 2, 2));
  EXPECT_EQ(Form->DamagedArea(), Rect(0, 100, 142, 102));
  Form->PaintDamaged();
  EXPECT_LE(row->Paints, rowPaints + static_cast<int>(TForm::MaxDamagedAreas))
      << "painted once for each area kept, not for each area damaged";
  EXPECT_TRUE(Form->DamagedArea().IsEmpty());
}

// What a timer's tick changes is painted by the tick itself and presented once, whatever number
// of controls it touched; a tick that changes nothing paints and presents nothing. Changes far
// apart are painted apart: what lies between them is not painted again.
TEST_F(FormsTest, ATimerTickIsPaintedAndPresentedOnce) {
  auto* a = new TSolid(Form, Form, Rect(0, 0, 20, 20), clRed);
  auto* b = new TSolid(Form, Form, Rect(100, 0, 120, 20), clBlue);
  auto* between = new TSolid(Form, Form, Rect(50, 0, 70, 20), clGray);
  auto* c = new TSolid(Form, Form, Rect(60, 40, 80, 60), clGreen);  // out of the way
  Application->ProcessMessages();
  auto* timer = new TTimer(Form);
  timer->SetInterval(100);
  bool change = true;
  timer->OnTimer = [&](TComponent*) {
    if (!change) return;
    a->FFill = clLime;
    a->Invalidate();
    b->FFill = clYellow;
    b->Invalidate();
  };
  THeadlessWindow& window = Backend->Window(*Form);
  const int presents = window.PresentCount;
  window.Presented = {};
  Backend->AdvanceTime(100);  // the tick alone: no ProcessMessages
  EXPECT_EQ(At(Form, 5, 5), ColorToPixel(clLime));
  EXPECT_EQ(At(Form, 105, 5), ColorToPixel(clYellow));
  EXPECT_EQ(window.PresentCount, presents + 1);
  EXPECT_EQ(window.Presented, Rect(0, 0, 120, 20));
  EXPECT_TRUE(Form->DamagedArea().IsEmpty());
  EXPECT_EQ(c->Paints, 1);
  EXPECT_EQ(between->Paints, 1);

  change = false;
  Backend->AdvanceTime(100);
  Application->ProcessMessages();
  EXPECT_EQ(window.PresentCount, presents + 1);
  EXPECT_EQ(a->Paints, 2);
  EXPECT_EQ(b->Paints, 2);
}

// A label draws its caption's glyphs where its alignment puts the text's extent, and nothing else
// unless it is opaque; the same caption again paints nothing.
TEST_F(FormsTest, ALabelDrawsItsCaptionWhereItsAlignmentSays) {
  Form->SetColor(clWhite);
  auto* label = new TLabel(Form);
  label->SetParent(Form);
  label->SetBounds(10, 10, 120, 20);
  label->Font().SetColor(clBlack);
  label->SetCaption("01:23  456 KB");
  const int width = label->Canvas().TextWidth(label->Caption());
  ASSERT_GT(width, 20);
  ASSERT_LT(width, 120);
  const std::vector<std::pair<TAlignment, int>> cases = {
      {taLeftJustify, 0}, {taCenter, (120 - width) / 2}, {taRightJustify, 120 - width}};
  for (const auto& [alignment, from] : cases) {
    SCOPED_TRACE(alignment);
    label->SetAlignment(alignment);
    Application->ProcessMessages();
    int ink = 0, stray = 0;
    for (int y = 10; y < 30; ++y)
      for (int x = 10; x < 130; ++x) {
        if (At(Form, x, y) == 0xFFFFFFu) continue;
        const bool inside = x - 10 >= from && x - 10 < from + width;
        (inside ? ink : stray) += 1;
      }
    EXPECT_GT(ink, 30);
    EXPECT_EQ(stray, 0);
  }

  label->SetTransparent(false);
  label->SetColor(clYellow);
  Application->ProcessMessages();
  EXPECT_EQ(At(Form, 10, 10), ColorToPixel(clYellow));
  EXPECT_EQ(At(Form, 129, 29), ColorToPixel(clYellow));
  EXPECT_EQ(At(Form, 130, 30), 0xFFFFFFu);

  Backend->Window(*Form).Presented = {};
  label->SetCaption(std::string("01:23  456 KB"));
  Application->ProcessMessages();
  EXPECT_TRUE(Backend->Window(*Form).Presented.IsEmpty());
  label->SetCaption("01:24  460 KB");
  Application->ProcessMessages();
  EXPECT_EQ(Backend->Window(*Form).Presented, Rect(10, 10, 130, 30));
}

// On a high-density screen the window draws at twice the resolution: bevels, faces and frames are
// the scale-1 pixels in whole 2 x 2 blocks; only captions differ, drawn at device resolution
// inside their boxes. Input keeps the form's own coordinates.
TEST_F(FormsTest, AFormAtScaleTwoRepaintsInWholeBlocksBesideItsText) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(10, 10, 100, 40);
  panel->SetColor(clSilver);
  panel->SetCaption("Level 42");
  auto* button = new TdxButton(Form);
  button->SetParent(Form);
  button->SetBounds(120, 60, 70, 30);
  button->SetCaption("Stop");
  int clicks = 0;
  button->OnClick = [&](TComponent*) { ++clicks; };
  new TSolid(Form, Form, {20, 70, 60, 100}, clRed);
  Form->Show();
  Application->ProcessMessages();
  TBitmap one;
  one.Assign(Form->Framebuffer());
  ASSERT_EQ(one.Width(), 200);

  Form->SetScale(2);
  Application->ProcessMessages();
  const TBitmap& two = Form->Framebuffer();
  ASSERT_EQ(two.Width(), 400);
  ASSERT_EQ(two.Height(), 240);
  // Where captions may differ: their boxes, centred in their controls.
  auto caption_box = [](TControl& C, const std::string& Text) {
    TBitmap m(1, 1);
    m.Canvas().SetFont(C.Font());
    const TSize s = m.Canvas().TextExtent(Text);
    const TRect r = C.BoundsRect();
    return Bounds(r.Left + (r.Width() - s.cx) / 2, r.Top + (r.Height() - s.cy) / 2, s.cx, s.cy)
        .Inflate(2, 2);
  };
  const TRect texts[] = {caption_box(*panel, "Level 42"), caption_box(*button, "Stop")};
  int outside = 0, inside = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 400; ++x) {
      if (two.Pixel(x, y) == one.Pixel(x / 2, y / 2)) continue;
      const TPoint p{x / 2, y / 2};
      const bool in_text = texts[0].Contains(p) || texts[1].Contains(p);
      (in_text ? inside : outside)++;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);  // the text is not the scale-1 text blown up

  // Back at scale 1 (the window moved to another screen) it is the same as before.
  Form->SetScale(1);
  Application->ProcessMessages();
  ASSERT_EQ(Form->Framebuffer().Width(), 200);
  int differing = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) differing += Form->Framebuffer().Pixel(x, y) != one.Pixel(x, y);
  EXPECT_EQ(differing, 0);

  Form->SetScale(2);
  Backend->Click(*Form, 150, 75);
  EXPECT_EQ(clicks, 1);
}
