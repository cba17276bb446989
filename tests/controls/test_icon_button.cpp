// The icon button on the headless backend: layout of icon and caption, the frame and link looks,
// state images, Disabled, and the mouse states driven through injected input.
#include <functional>
#include <vector>

#include "ControlsFixture.h"
#include "controls/JXButtonF.h"
#include "platform/graphics/Png.h"

namespace {

using Log = std::vector<std::string>;

constexpr TColor Line = 0x00755500;

// A solid picture of one colour whose bottom-left pixel is Hole (the transparent colour).
std::unique_ptr<TBitmap> Solid(int W, int H, TColor Color, TColor Hole) {
  auto b = std::make_unique<TBitmap>(W, H);
  b->Canvas().Brush().SetColor(Color);
  b->Canvas().FillRect(Rect(0, 0, W, H));
  b->Canvas().SetPixel(0, H - 1, Hole);
  return b;
}

// A picture of one colour, half covering what lies under it.
std::unique_ptr<TPngGraphic> HalfCovering(int W, int H, TColor Color) {
  const auto half = [](uint8_t C) { return (C * 128u + 127) / 255; };
  const uint32_t pixel = (128u << 24) | (half(GetRValue(Color)) << 16) |
                         (half(GetGValue(Color)) << 8) | half(GetBValue(Color));
  return std::make_unique<TPngGraphic>(
      TArgbImage{W, H, std::vector<uint32_t>(static_cast<size_t>(W) * H, pixel)});
}

class IconButtonTest : public ControlsTest {
 protected:
  TJXButton* NewButton(int W, int H, const std::string& Caption) {
    auto* b = new TJXButton(Form);
    b->SetParent(Form);
    b->SetBounds(20, 20, W, H);
    b->SetCaption(Caption);
    return b;
  }

  void SetIcon(TJXButton* B, const TBitmap& Icon) {
    TPicture picture;
    picture.SetGraphic(&Icon);
    B->SetIconPicEx(&picture);
  }

  // What the button should show on the white form: Outline (a rectangle in LineColor, or none),
  // an icon of IconSize in navy at IconAt with its transparent corner left out, and the caption
  // centred in TextRect in the button's font, changed by Restyle.
  std::unique_ptr<TBitmap> Expected(TJXButton* B, TRect Outline, TSize IconSize, TPoint IconAt,
                                    TRect TextRect, std::function<void(TFont&)> Restyle = {}) {
    auto e = std::make_unique<TBitmap>(B->Width(), B->Height());
    TCanvas& c = e->Canvas();
    if (!Outline.IsEmpty()) {
      c.Pen().SetColor(Line);
      c.Brush().SetStyle(bsClear);
      c.Rectangle(Outline);
    }
    if (IconSize.cx > 0) {
      c.Brush().SetStyle(bsSolid);
      c.Brush().SetColor(clNavy);
      c.FillRect(Bounds(IconAt.X, IconAt.Y, IconSize.cx, IconSize.cy));
      c.SetPixel(IconAt.X, IconAt.Y + IconSize.cy - 1, clWhite);
    }
    c.SetFont(B->Font());
    if (Restyle) Restyle(c.Font());
    c.DrawTextCentred(TextRect, B->Caption());
    return e;
  }

  std::string Compare(TJXButton* B, const TBitmap& Want) {
    return FirstDifference(*Shown(B), Want);
  }
};

void Emphasise(TFont& Font, TColor Color) {
  Font.SetColor(Color);
  Font.SetStyle({fsUnderline});
}

}  // namespace

TEST_F(IconButtonTest, PlacesIconAndCaption) {
  struct Case {
    int w, h, ccc;
    TSize icon;
    int px, py, xx, yy;
    TPoint icon_at;
    TRect text;
  } cases[] = {
      {80, 24, 0, {16, 16}, 0, 0, 0, 0, {6, 4}, {22, 0, 80, 24}},
      {100, 60, 1, {32, 32}, 0, 0, 0, 0, {34, 3}, {0, 38, 100, 60}},
      {80, 24, 0, {16, 40}, 0, 0, 0, 0, {6, 3}, {22, 0, 80, 24}},   // taller than the button
      {80, 24, 1, {100, 10}, 0, 0, 0, 0, {6, 3}, {0, 16, 80, 24}},  // wider than the button
      {80, 24, 0, {16, 16}, 2, -1, 3, 2, {8, 3}, {25, 2, 80, 24}},
      {80, 25, 0, {16, 16}, 0, 0, 0, 0, {6, 4}, {22, 0, 80, 25}},  // 9 div 2
      {80, 24, 0, {0, 0}, 0, 0, 0, 0, {0, 0}, {0, 0, 80, 24}},     // no icon
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " CCC " << c.ccc << " icon "
                                      << c.icon.cx << "x" << c.icon.cy);
    TJXButton* b = NewButton(c.w, c.h, "Rec");
    b->SetCCC(c.ccc);
    b->SetPx(c.px);
    b->SetPy(c.py);
    b->SetXX(c.xx);
    b->SetYY(c.yy);
    if (c.icon.cx > 0) SetIcon(b, *Solid(c.icon.cx, c.icon.cy, clNavy, clFuchsia));
    Application->ProcessMessages();
    EXPECT_EQ(Compare(b, *Expected(b, {}, c.icon, c.icon_at, c.text)), "");
    delete b;
    Application->ProcessMessages();
  }
}

TEST_F(IconButtonTest, IconSetterDrawsTheIconAtOnce) {
  TJXButton* b = NewButton(80, 24, "");
  Application->ProcessMessages();
  SetIcon(b, *Solid(16, 16, clNavy, clFuchsia));
  EXPECT_EQ(Compare(b, *Expected(b, {}, {16, 16}, {6, 4}, {})), "");
}

// The icon is transparent as soon as it is given, however it is given: through the setter or the
// picture itself (as a stored form gives it), and a change of the graphic cannot undo it.
TEST_F(IconButtonTest, IconIsTransparentHoweverItIsGiven) {
  const std::vector<std::pair<const char*, std::function<void(TJXButton*, const TBitmap&)>>> ways =
      {{"setter", [&](TJXButton* B, const TBitmap& Icon) { SetIcon(B, Icon); }},
       {"picture", [](TJXButton* B, const TBitmap& Icon) { B->IconPicEx().SetGraphic(&Icon); }}};
  for (const auto& [name, give] : ways) {
    SCOPED_TRACE(name);
    TJXButton* b = NewButton(80, 24, "");
    Application->ProcessMessages();
    give(b, *Solid(16, 16, clNavy, clFuchsia));
    ASSERT_NE(b->IconPicEx().Graphic(), nullptr);
    EXPECT_TRUE(b->IconPicEx().Graphic()->Transparent());
    b->IconPicEx().Graphic()->SetTransparent(false);
    EXPECT_TRUE(b->IconPicEx().Graphic()->Transparent());
    b->Invalidate();
    Application->ProcessMessages();
    EXPECT_EQ(Compare(b, *Expected(b, {}, {16, 16}, {6, 4}, {})), "");
    delete b;
    Application->ProcessMessages();
  }
}

TEST_F(IconButtonTest, FrameLookFollowsTheMouse) {
  TJXButton* b = NewButton(80, 24, "Rec");
  b->SetNStyle(0);
  const TRect text{0, 0, 80, 24};
  const auto normal = Expected(b, {}, {}, {}, text);
  const auto hover = Expected(b, {0, 0, 80, 24}, {}, {}, text);
  const auto pressed = Expected(b, {1, 1, 79, 23}, {}, {}, text);
  Log log;
  // Each event reports what the button shows when it comes.
  const auto report = [&](const std::string& What) {
    b->Repaint();
    const std::string shown = Compare(b, *normal) == ""    ? "normal"
                              : Compare(b, *hover) == ""   ? "hover"
                              : Compare(b, *pressed) == "" ? "pressed"
                                                           : "other";
    log.push_back(What + " " + shown);
  };
  b->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int, int) { report("down"); };
  b->OnClick = [&](TComponent*) { report("click"); };
  b->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int, int) { report("up"); };
  b->OnMouseLeave = [&](TComponent*) { report("leave"); };

  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *normal), "");
  Backend->MouseMove(*Form, 40, 30);
  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *hover), "");
  Backend->MouseDown(*Form, 40, 30);
  Backend->MouseUp(*Form, 40, 30);
  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *normal), "");  // right after a click, with the mouse still over it
  EXPECT_EQ(log, (Log{"down pressed", "click pressed", "up normal"}));

  // A move marks the hover without repainting; the next paint shows it.
  Backend->MouseMove(*Form, 42, 30);
  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *normal), "");
  b->Repaint();
  EXPECT_EQ(Compare(b, *hover), "");

  log.clear();
  Backend->MouseDown(*Form, 42, 30, mbRight);
  Backend->MouseUp(*Form, 42, 30, mbRight);
  Backend->MouseMove(*Form, 150, 150);
  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *normal), "");
  EXPECT_EQ(log, (Log{"down pressed", "up normal", "leave normal"}));

  // Pressed, dragged off and released outside: no click, and the look ends normal.
  log.clear();
  Backend->MouseMove(*Form, 40, 30);
  Backend->MouseDown(*Form, 40, 30);
  Backend->MouseMove(*Form, 150, 150);
  Backend->MouseUp(*Form, 150, 150);
  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *normal), "");
  EXPECT_EQ(log, (Log{"down pressed", "leave pressed", "up normal"}));
}

TEST_F(IconButtonTest, CaptionColoursOnlyInTheLinkLookWithoutImages) {
  TImageList* list = new TImageList(Form);
  list->SetSize(80, 24);
  for (int i = 0; i < 4; ++i) list->Add(*Solid(80, 24, clWhite, clWhite));
  const auto own = [](TFont&) {};
  const auto blue = [](TFont& f) { Emphasise(f, clBlue); };
  const auto red = [](TFont& f) { Emphasise(f, clRed); };
  struct Case {
    int nstyle;
    bool images;
    std::function<void(TFont&)> normal, hover, pressed;
  } cases[] = {
      {1, false, own, blue, red},
      {1, true, own, own, own},
      {2, false, own, own, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NStyle " << c.nstyle << (c.images ? " images" : ""));
    TJXButton* b = NewButton(80, 24, "Rec");
    b->Font().SetColor(clGreen);
    b->SetNStyle(c.nstyle);
    if (c.images) b->SetImageList(list);
    const TRect text{0, 0, 80, 24};
    Application->ProcessMessages();
    EXPECT_EQ(Compare(b, *Expected(b, {}, {}, {}, text, c.normal)), "");
    Backend->MouseMove(*Form, 40, 30);
    Application->ProcessMessages();
    EXPECT_EQ(Compare(b, *Expected(b, {}, {}, {}, text, c.hover)), "");
    Backend->MouseDown(*Form, 40, 30);
    Application->ProcessMessages();
    EXPECT_EQ(Compare(b, *Expected(b, {}, {}, {}, text, c.pressed)), "");
    Backend->MouseUp(*Form, 40, 30);
    Backend->MouseMove(*Form, 150, 150);
    delete b;
    Application->ProcessMessages();
  }
}

TEST_F(IconButtonTest, StateImagesFromTheList) {
  TImageList* list = new TImageList(Form);
  list->SetSize(80, 24);
  for (TColor color : {clRed, clLime, clBlue, clYellow}) list->Add(*Solid(80, 24, color, color));
  TJXButton* b = NewButton(80, 24, "");
  b->SetImageList(list);
  Log log;
  b->OnClick = [&](TComponent*) { log.push_back("click"); };
  const auto shows = [&](TColor Color) {
    Application->ProcessMessages();
    EXPECT_EQ(At(b, 0, 0), Color);
    EXPECT_EQ(At(b, 79, 23), Color);
  };
  shows(clRed);
  Backend->MouseMove(*Form, 40, 30);
  shows(clLime);
  Backend->MouseDown(*Form, 40, 30);
  shows(clBlue);
  b->SetDisabled(true);  // painted at once, over the pressed image
  EXPECT_EQ(At(b, 40, 10), clYellow);
  Backend->MouseUp(*Form, 40, 30);
  shows(clYellow);
  EXPECT_EQ(log, Log{});  // the click was dropped
  b->SetDisabled(false);
  Backend->Click(*Form, 40, 30);
  EXPECT_EQ(log, Log{"click"});

  // A list short of an image leaves that state bare; the icon is still drawn.
  TImageList* short_list = new TImageList(Form);
  short_list->SetSize(80, 24);
  short_list->Add(*Solid(80, 24, clRed, clRed));
  b->SetImageList(short_list);
  SetIcon(b, *Solid(16, 16, clNavy, clFuchsia));
  Backend->MouseMove(*Form, 40, 30);
  Backend->MouseDown(*Form, 40, 30);
  shows(clWhite);
  EXPECT_EQ(At(b, 10, 10), clNavy);
  Backend->MouseUp(*Form, 40, 30);

  // Releasing the list leaves the button without one.
  delete short_list;
  EXPECT_EQ(b->ImageList(), nullptr);
  b->Repaint();
  EXPECT_EQ(At(b, 79, 23), clWhite);
}

TEST_F(IconButtonTest, DisabledShowsNoFrameAndDropsClicks) {
  TJXButton* b = NewButton(80, 24, "Rec");
  b->SetNStyle(0);
  SetIcon(b, *Solid(16, 16, clNavy, clFuchsia));
  Application->ProcessMessages();
  THeadlessWindow& window = Backend->Window(*Form);
  int presents = window.PresentCount;
  b->SetDisabled(true);
  EXPECT_GT(window.PresentCount, presents);  // painted without waiting for the loop
  presents = window.PresentCount;
  b->SetDisabled(true);
  EXPECT_EQ(window.PresentCount, presents);

  Log log;
  b->OnClick = [&](TComponent*) { log.push_back("click"); };
  b->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
  const auto look = Expected(b, {}, {16, 16}, {6, 4}, {22, 0, 80, 24});
  Backend->MouseMove(*Form, 40, 30);
  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *look), "");
  Backend->MouseDown(*Form, 40, 30);
  Application->ProcessMessages();
  EXPECT_EQ(Compare(b, *look), "");
  Backend->MouseUp(*Form, 40, 30);
  EXPECT_EQ(log, Log{"up"});
}

// The main window switches its buttons off through Enabled, in their own click: the button
// shows its disabled image at once, and its normal one when it is enabled again.
TEST_F(IconButtonTest, AButtonThatIsNotEnabledShowsTheDisabledImage) {
  TImageList* list = new TImageList(Form);
  list->SetSize(80, 24);
  for (TColor color : {clRed, clLime, clBlue, clYellow}) list->Add(*Solid(80, 24, color, color));
  TJXButton* b = NewButton(80, 24, "");
  b->SetImageList(list);
  b->OnClick = [&](TComponent*) { b->SetEnabled(false); };
  Application->ProcessMessages();
  EXPECT_EQ(At(b, 40, 12), clRed);
  Backend->Click(*Form, 40, 30);
  Application->ProcessMessages();
  EXPECT_EQ(At(b, 0, 0), clYellow);
  EXPECT_EQ(At(b, 79, 23), clYellow);
  Backend->MouseMove(*Form, 42, 30);  // no input reaches it now
  Application->ProcessMessages();
  EXPECT_EQ(At(b, 40, 12), clYellow);
  b->SetEnabled(true);
  Application->ProcessMessages();
  EXPECT_EQ(At(b, 40, 12), clRed);
}

// Half-covering state images and icon over a coloured parent: however often the state or the
// icon changes, the button shows what one paint of the whole form shows.
TEST_F(IconButtonTest, RepeatedChangesPaintOverTheParentNotOverThemselves) {
  Form->SetColor(RGB(40, 120, 200));
  TImageList* list = new TImageList(Form);
  list->SetSize(80, 24);
  for (TColor color : {clRed, clLime, clBlue, clYellow}) list->Add(*HalfCovering(80, 24, color));
  TJXButton* b = NewButton(80, 24, "");
  b->SetImageList(list);
  Application->ProcessMessages();
  const auto painted_once = [&] {
    Form->Invalidate();
    Application->ProcessMessages();
    return Shown(b);
  };

  for (int i = 0; i < 9; ++i) b->SetDisabled(!b->Disabled());
  const auto disabled = Shown(b);
  EXPECT_EQ(FirstDifference(*disabled, *painted_once()), "");
  // Yellow at half (128 of 255 premultiplied) over the parent once: 128 + 40 * 127 / 255, ...
  EXPECT_EQ(At(b, 5, 5), RGB(128 + 20, 128 + 60, 100));
  for (int i = 0; i < 9; ++i) b->SetDisabled(!b->Disabled());
  EXPECT_EQ(FirstDifference(*Shown(b), *painted_once()), "");

  TPicture icon;
  icon.SetGraphic(HalfCovering(16, 16, clWhite).get());
  for (int i = 0; i < 6; ++i) b->SetIconPicEx(&icon);
  EXPECT_EQ(FirstDifference(*Shown(b), *painted_once()), "");
}

// The keyboard: Tab gives the button the focus, which shows as a dotted rectangle 3 pixels in
// from its edges, every other pixel of it (by the parity of x + y) inverted over what the button
// shows without it; Space and Enter click it (not while Disabled, not with Ctrl or Alt); losing
// the focus takes the ring away again.
TEST_F(IconButtonTest, TheFocusShowsAsADottedRingAndTheKeysClick) {
  TImageList* list = new TImageList(Form);
  list->SetSize(80, 24);
  for (TColor color : {RGB(200, 60, 40), clLime, clBlue, clYellow})
    list->Add(*Solid(80, 24, color, color));
  TJXButton* b = NewButton(80, 24, "");
  b->SetImageList(list);
  int clicks = 0;
  b->OnClick = [&](TComponent*) { ++clicks; };
  Application->ProcessMessages();
  const auto plain = Shown(b);

  Backend->PressKey(*Form, VK_TAB);
  ASSERT_EQ(Form->ActiveControl(), b);
  Application->ProcessMessages();
  const auto ringed = Shown(b);
  const TRect ring = b->ClientRect().Inflate(-3, -3);
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const bool on_ring = ring.Contains({x, y}) && (x == ring.Left || x == ring.Right - 1 ||
                                                     y == ring.Top || y == ring.Bottom - 1);
      const uint32_t was = plain->Pixel(x, y) & 0xFFFFFF;
      const uint32_t want = on_ring && (x + y) % 2 == 0 ? (~was & 0xFFFFFF) : was;
      ASSERT_EQ(ringed->Pixel(x, y) & 0xFFFFFF, want) << x << "," << y;
    }

  for (uint16_t key : {VK_SPACE, VK_RETURN}) Backend->PressKey(*Form, key);
  EXPECT_EQ(clicks, 2);
  Backend->PressKey(*Form, VK_RETURN, {ssCtrl});
  Backend->PressKey(*Form, VK_SPACE, {ssAlt});
  EXPECT_EQ(clicks, 2);
  b->SetDisabled(true);
  Backend->PressKey(*Form, VK_SPACE);
  EXPECT_EQ(clicks, 2);
  b->SetDisabled(false);

  Form->SetActiveControl(nullptr);
  Application->ProcessMessages();
  EXPECT_EQ(FirstDifference(*Shown(b), *plain), "");
  // Not enabled, it is passed over.
  b->SetEnabled(false);
  Backend->PressKey(*Form, VK_TAB);
  EXPECT_EQ(Form->ActiveControl(), nullptr);
}
