// The image slider on the headless backend: geometry, the built ruler, painting, setters, keys,
// dragging and the repeating track press.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/slider.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/forms/Forms.h"

namespace {

constexpr int SliderX = 10, SliderY = 10;  // the slider's place on the form
const uint32_t OlivePixel = ColorToPixel(clOlive);

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Backend = &InstallHeadlessBackend();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 320, 240);
    Form->SetColor(clWhite);
    Slider = new TSlider(Form);
    Slider->SetParent(Form);
    Slider->SetLeft(SliderX);
    Slider->SetTop(SliderY);
    Slider->OnChange = [this](TComponent*) { Changes.push_back(Slider->Value()); };
  }
  void TearDown() override { Application->DestroyComponents(); }

  // A pixel of the form's framebuffer, in slider coordinates, after painting what is pending.
  uint32_t At(int X, int Y) {
    Application->ProcessMessages();
    return Form->Framebuffer().Pixel(SliderX + X, SliderY + Y);
  }
  uint32_t Background() const { return ColorToPixel(Slider->Color()); }
  void Down(int X, int Y, TMouseButton B = mbLeft) {
    Backend->MouseDown(*Form, SliderX + X, SliderY + Y, B);
  }
  void Move(int X, int Y) { Backend->MouseMove(*Form, SliderX + X, SliderY + Y); }
  void Up(int X, int Y, TMouseButton B = mbLeft) {
    Backend->MouseUp(*Form, SliderX + X, SliderY + Y, B);
  }

  THeadlessBackend* Backend = nullptr;
  TForm* Form = nullptr;
  TSlider* Slider = nullptr;
  std::vector<int> Changes;
};

// The source column (or row) of the ruler image that target position X of a ruler of length T
// shows: start cap and first middle piece, repeated middle pieces, then the end cap preceded by
// what is left of a middle piece.
int RulerSource(int X, int T, int S, int E) {
  const int m = S - 2 * E, l = T - 2 * E, count = l / m + 1, rem = l % m;
  if (X < S - E) return X;
  const int k = (X - E) / m;
  if (k <= count - 2) return E + (X - E) % m;
  return S - E - rem + (X - (E + m * (count - 1)));
}

TEST_F(SliderTest, DefaultGeometry) {
  EXPECT_EQ(Slider->Width(), 140);
  EXPECT_EQ(Slider->Height(), 40);
  EXPECT_TRUE(Slider->TabStop());
  EXPECT_EQ(Slider->Ruler().Width(), 128);
  EXPECT_EQ(Slider->Ruler().Height(), 10);
  EXPECT_EQ(Slider->RulerPosition(), Point(6, 12));
  EXPECT_EQ(Slider->Thumb()->BoundsRect(), Bounds(6, 6, 11, 22));
  EXPECT_EQ(Slider->PointsRect().Top, 29);
  EXPECT_EQ(Slider->PointsRect().Left, 6);
  // Travel 117: 117 * 50 / 100 = 58.5, a tie that rounds to even.
  Slider->SetValue(50);
  EXPECT_EQ(Slider->Thumb()->Left(), 64);
  Slider->SetValue(100);
  EXPECT_EQ(Slider->Thumb()->Left(), 123);
  EXPECT_EQ(Slider->UserImages(), 0);
  EXPECT_NE(Screen->Cursors(crHand).Image, nullptr);
}

TEST_F(SliderTest, RulerStretchesTheMiddlePieceBetweenTheEndCaps) {
  struct Case {
    TSliderOrientation Orientation;
    int Length;  // of the control along the track
    int EdgeSize;
    int Patterned;  // 0: the default image; else the length of an image with distinct columns
  };
  for (const Case c :
       {Case{soHorizontal, 140, 2, 0}, Case{soVertical, 140, 2, 0}, Case{soHorizontal, 140, 2, 10},
        Case{soHorizontal, 75, 3, 13}, Case{soHorizontal, 61, 1, 7}, Case{soVertical, 97, 4, 11},
        Case{soVertical, 40, 3, 12}}) {
    SCOPED_TRACE(std::to_string(c.Length) + " edge " + std::to_string(c.EdgeSize) + " image " +
                 std::to_string(c.Patterned));
    const bool h = c.Orientation == soHorizontal;
    Slider->SetOrientation(c.Orientation);
    Slider->SetEdgeSize(1);
    if (c.Patterned > 0) {
      // Every pixel its own colour, so that a piece taken from the wrong place shows.
      TBitmap image(h ? c.Patterned : 5, h ? 5 : c.Patterned);
      for (int x = 0; x < image.Width(); ++x)
        for (int y = 0; y < image.Height(); ++y)
          image.Canvas().SetPixel(x, y, RGB(x * 17, y * 19, 1));
      Slider->SetImage(h ? TSlider::HRuler : TSlider::VRuler, &image);
    } else {
      Slider->SetImage(h ? TSlider::HRuler : TSlider::VRuler, nullptr);
    }
    Slider->SetBounds(SliderX, SliderY, h ? c.Length : 40, h ? 40 : c.Length);
    Slider->SetEdgeSize(c.EdgeSize);
    ASSERT_EQ(Slider->EdgeSize(), c.EdgeSize);
    const TBitmap& src = *(h ? Slider->ImageHRuler() : Slider->ImageVRuler());
    const TBitmap& ruler = Slider->Ruler();
    const int t = c.Length - 12, s = h ? src.Width() : src.Height();
    ASSERT_EQ(h ? ruler.Width() : ruler.Height(), t);
    ASSERT_EQ(h ? ruler.Height() : ruler.Width(), h ? src.Height() : src.Width());
    for (int x = 0; x < t; ++x)
      for (int k = 0; k < (h ? ruler.Height() : ruler.Width()); ++k) {
        const int from = RulerSource(x, t, s, c.EdgeSize);
        ASSERT_EQ(h ? ruler.Pixel(x, k) : ruler.Pixel(k, x),
                  h ? src.Pixel(from, k) : src.Pixel(k, from))
            << "at " << x << "," << k;
      }
    // Drawn with olive left out: the background shows there. The thumb covers part of it.
    const TPoint o = Slider->RulerPosition();
    const TRect thumb = Slider->Thumb()->BoundsRect();
    for (int x = 0; x < ruler.Width(); ++x)
      for (int y = 0; y < ruler.Height(); ++y) {
        if (thumb.Contains({o.X + x, o.Y + y})) continue;
        const uint32_t p = ruler.Pixel(x, y);
        ASSERT_EQ(At(o.X + x, o.Y + y), p == OlivePixel ? Background() : p);
      }
  }
}

TEST_F(SliderTest, ThumbShowsNormalThenPressedPicture) {
  const TBitmap& img = *Slider->ImageHThumb();
  TSliderThumb& thumb = *Slider->Thumb();
  auto check = [&](int FromX) {
    for (int x = 0; x < 11; ++x)
      for (int y = 0; y < 22; ++y) {
        const uint32_t p = img.Pixel(FromX + x, y);
        ASSERT_EQ(At(thumb.Left() + x, thumb.Top() + y), p == OlivePixel ? Background() : p)
            << x << "," << y;
      }
  };
  check(0);
  Down(thumb.Left() + 3, thumb.Top() + 3);
  EXPECT_TRUE(thumb.Down());
  check(11);
  Up(thumb.Left() + 3, thumb.Top() + 3);
  check(0);

  // One state: the whole image is the thumb, pressed or not.
  TBitmap single(7, 9);
  single.Canvas().Brush().SetColor(clRed);
  single.Canvas().FillRect(Rect(0, 0, 7, 9));
  single.Canvas().SetPixel(0, 0, clOlive);
  Slider->SetImageHThumb(&single);
  Slider->SetNumThumbStates(1);
  EXPECT_EQ(thumb.Width(), 7);
  EXPECT_EQ(thumb.Height(), 9);
  Down(thumb.Left() + 3, thumb.Top() + 3);
  EXPECT_EQ(At(thumb.Left() + 6, thumb.Top() + 8), ColorToPixel(clRed));
  EXPECT_EQ(At(thumb.Left(), thumb.Top()), Background());
  Up(thumb.Left() + 3, thumb.Top() + 3);
}

TEST_F(SliderTest, TicksEveryIncrementWithLongerEnds) {
  Slider->SetOptions({soSmooth, soShowPoints});
  const uint32_t black = ColorToPixel(clBlack);
  // Every 10: x = pos(v) + 5 with pos(v) = round(117 * v / 100) + 6.
  const int xs[] = {11, 23, 34, 46, 58, 69, 81, 93, 105, 116, 128};
  for (int i = 0; i < 11; ++i) {
    const int length = i == 0 || i == 10 ? 4 : 3;
    for (int y = 29; y < 29 + length; ++y) EXPECT_EQ(At(xs[i], y), black) << xs[i] << "," << y;
    EXPECT_EQ(At(xs[i], 29 + length), Background()) << xs[i];
    EXPECT_EQ(At(xs[i] + 1, 29), Background()) << xs[i];
  }

  // Increment 2 gives 51 marks with 1 free pixel between them: thinned to every 4 (26 marks,
  // 3 free pixels), which still reaches 100 exactly.
  Slider->SetIncrement(2);
  int ticks = 0;
  for (int x = 0; x < 140; ++x) ticks += At(x, 29) == black;
  EXPECT_EQ(ticks, 26);
  EXPECT_EQ(At(6 + 5, 32), black);             // v = 0, long
  EXPECT_EQ(At(6 + 5 + 5, 29), black);         // v = 4: round(4.68) + 6 + 5
  EXPECT_EQ(At(123 + 5, 32), black);           // v = 100, long
  EXPECT_EQ(At(6 + 5 + 2, 29), Background());  // v = 2 is left out

  // A handler replaces the built-in marks.
  int drawn = 0;
  Slider->OnDrawPoints = [&](TComponent*) { ++drawn; };
  Slider->Invalidate();
  EXPECT_EQ(At(11, 29), Background());
  EXPECT_GT(drawn, 0);
}

TEST_F(SliderTest, SettersKeepTheirRules) {
  Slider->SetIncrement(50);
  Slider->SetMaxValue(40);  // below MinValue + Increment
  EXPECT_EQ(Slider->MaxValue(), 100);
  Slider->SetMaxValue(50);
  EXPECT_EQ(Slider->MaxValue(), 50);
  Slider->SetMaxValue(100);
  Slider->SetIncrement(10);
  Slider->SetMinValue(95);  // above MaxValue - Increment
  EXPECT_EQ(Slider->MinValue(), 0);
  Slider->SetMinValue(90);
  EXPECT_EQ(Slider->MinValue(), 90);
  Slider->SetMinValue(0);
  for (int bad : {0, -5}) {
    Slider->SetIncrement(bad);
    EXPECT_EQ(Slider->Increment(), 10);
  }
  for (int bad : {5, 6, -1}) {  // twice the edge must stay below the ruler image's 10
    Slider->SetEdgeSize(bad);
    EXPECT_EQ(Slider->EdgeSize(), 2);
  }
  Slider->SetEdgeSize(4);
  EXPECT_EQ(Slider->EdgeSize(), 4);
  Slider->SetNumThumbStates(3);
  EXPECT_EQ(Slider->NumThumbStates(), 2);

  // The volume control's use: a range of 0..255 from the creation values.
  Slider->SetMinValue(0);
  Slider->SetMaxValue(255);
  EXPECT_EQ(Slider->MaxValue(), 255);
}

TEST_F(SliderTest, ValueIsClampedAndChangesAreDeliveredOnce) {
  Slider->SetValue(30);
  Slider->SetValue(30);
  Slider->SetValue(150);
  Slider->SetValue(-7);
  EXPECT_EQ(Changes, (std::vector<int>{30, 100, 0}));
  EXPECT_EQ(Slider->Thumb()->Left(), 6);

  // MinValue does not clamp Value; the next Increment change re-clamps it.
  Slider->SetMinValue(20);
  EXPECT_EQ(Slider->Value(), 0);
  Slider->SetIncrement(5);
  EXPECT_EQ(Slider->Value(), 20);
  EXPECT_EQ(Changes.back(), 20);

  Slider->OnChange = nullptr;
  Slider->SetValue(60);
  EXPECT_EQ(Changes.size(), 4u);
}

TEST_F(SliderTest, KeysStepOnAGridFromZero) {
  Slider->SetFocus();
  std::vector<uint16_t> seen;
  Slider->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState) { seen.push_back(Key); };
  struct Case {
    int From;
    uint16_t Key;
    TShiftState Shift;
    int To;
    uint16_t Seen;  // what OnKeyDown gets: 0 for a key the slider consumed
  };
  const Case cases[] = {
      {25, VK_RIGHT, {}, 30, 0},
      {25, VK_LEFT, {}, 10, 0},
      {30, VK_RIGHT, {}, 40, 0},
      {25, VK_HOME, {}, 0, 0},
      {25, VK_END, {}, 100, 0},
      {100, VK_RIGHT, {}, 100, 0},
      {25, VK_UP, {}, 30, 0},
      {25, VK_DOWN, {}, 10, 0},
      // A page is a fifth of the range in whole increments: 20.
      {25, VK_PRIOR, {}, 40, 0},
      {25, VK_NEXT, {}, 0, 0},
      {95, VK_PRIOR, {}, 100, 0},
      {25, VK_RIGHT, {ssCtrl}, 25, VK_RIGHT},
      {25, VK_LEFT, {ssShift}, 25, VK_LEFT},
  };
  for (const Case& c : cases) {
    Slider->SetValue(c.From);
    seen.clear();
    Backend->KeyDown(*Form, c.Key, c.Shift);
    EXPECT_EQ(Slider->Value(), c.To) << c.From << " key " << c.Key;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.Seen);
  }
  EXPECT_EQ(Form->ActiveControl(), Slider);  // the arrows did not move the focus

  // Without soSmooth and from MinValue 5 the key grid still starts at 0.
  Slider->SetOptions({});
  Slider->SetMinValue(5);
  Slider->SetValue(25);
  Backend->KeyDown(*Form, VK_RIGHT);
  EXPECT_EQ(Slider->Value(), 30);
}

TEST_F(SliderTest, VerticalSliderHasMinValueAtTheBottom) {
  Slider->SetOrientation(soVertical);
  Slider->SetBounds(SliderX, SliderY, 40, 140);
  TSliderThumb& thumb = *Slider->Thumb();
  EXPECT_EQ(thumb.Width(), 22);
  EXPECT_EQ(thumb.Height(), 11);
  EXPECT_EQ(Slider->Ruler().Height(), 128);
  EXPECT_EQ(Slider->Ruler().Width(), 8);
  EXPECT_EQ(Slider->RulerPosition(), Point(6 + (22 - 8) / 2, 6));
  EXPECT_EQ(thumb.Left(), 6);
  EXPECT_EQ(Slider->PointsRect().Left, 6 + 22 + 1);
  EXPECT_EQ(Slider->Value(), 0);
  EXPECT_EQ(thumb.Top(), 140 - 6 - 11);
  Slider->SetValue(100);
  EXPECT_EQ(thumb.Top(), 6);

  Slider->SetValue(50);
  EXPECT_EQ(thumb.Top(), 140 - 64 - 11);
  Slider->SetFocus();
  Backend->KeyDown(*Form, VK_UP);
  EXPECT_EQ(Slider->Value(), 60);
  Backend->KeyDown(*Form, VK_DOWN);
  Backend->KeyDown(*Form, VK_DOWN);
  EXPECT_EQ(Slider->Value(), 40);
  Backend->KeyDown(*Form, VK_RIGHT);  // towards MaxValue, whichever the orientation
  EXPECT_EQ(Slider->Value(), 50);

  // Dragging the thumb up by 30 pixels: q = 140 - p - 11.
  Slider->SetValue(0);
  const int top = thumb.Top();
  Down(10, top + 4);
  Move(10, top + 4 - 30);
  EXPECT_EQ(thumb.Top(), top - 30);
  EXPECT_EQ(Slider->Value(), 26);  // round(30 * 100 / 117)
  Up(10, top + 4 - 30);
}

TEST_F(SliderTest, DraggingTheThumbSetsTheValueThenNotifies) {
  TSliderThumb& thumb = *Slider->Thumb();
  int stops = 0;
  Slider->OnStopTracking = [&](TComponent*) { ++stops; };
  std::vector<std::pair<int, int>> seen;  // value and thumb place as OnChange sees them
  Slider->OnChange = [&](TComponent*) { seen.emplace_back(Slider->Value(), thumb.Left()); };

  Down(6 + 5, 17);  // 5 pixels into the thumb
  EXPECT_EQ(Form->ActiveControl(), Slider);
  Move(41, 17);
  EXPECT_EQ(thumb.Left(), 36);
  EXPECT_EQ(Slider->Value(), 26);  // round(30 * 100 / 117)
  Move(300, 17);                   // past the end: clamped
  EXPECT_EQ(thumb.Left(), 123);
  EXPECT_EQ(Slider->Value(), 100);
  Move(-50, 17);
  EXPECT_EQ(thumb.Left(), 6);
  EXPECT_EQ(Slider->Value(), 0);
  Up(-50, 17);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(thumb.Down());
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{26, 36}, {100, 123}, {0, 6}}));

  // After the release a move no longer drags.
  Move(80, 17);
  EXPECT_EQ(thumb.Left(), 6);

  // A right press takes the focus but does not drag; its release still ends tracking.
  Form->SetActiveControl(nullptr);
  Down(8, 17, mbRight);
  EXPECT_EQ(Form->ActiveControl(), Slider);
  EXPECT_FALSE(thumb.Down());
  Move(60, 17);
  EXPECT_EQ(thumb.Left(), 6);
  Up(8, 17, mbRight);
  EXPECT_EQ(stops, 2);
}

TEST_F(SliderTest, DragSnapsToTheGridFromMinValueWithoutSmooth) {
  Slider->SetOptions({});
  Slider->SetMinValue(5);
  Slider->SetValue(5);
  TSliderThumb& thumb = *Slider->Thumb();
  Down(6 + 5, 17);
  std::vector<int> values;
  for (int x = 11; x < 140; x += 7) {
    Move(x, 17);
    values.push_back(Slider->Value());
    EXPECT_EQ((Slider->Value() - 5) % 10, 0) << Slider->Value();
    // The thumb sits where its value puts it: round(117 * (v - 5) / 95) + 6.
    EXPECT_EQ(thumb.Left(),
              static_cast<int>(std::nearbyint(117.0 * (Slider->Value() - 5) / 95)) + 6);
  }
  Up(139, 17);
  EXPECT_EQ(values.front(), 5);
  EXPECT_EQ(values.back(), 95);
  // Moving to x = 41 (thumb at 36): x = round(30 * 95 / 117) = 24, snapped to 20, plus 5.
  Slider->SetValue(5);
  Down(6 + 5, 17);
  Move(41, 17);
  EXPECT_EQ(Slider->Value(), 25);
  EXPECT_EQ(thumb.Left(), 31);
  Up(41, 17);
}

TEST_F(SliderTest, TrackPressStepsAtOnceThenEvery400ms) {
  int ups = 0;
  Slider->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int, int) { ++ups; };
  // Thumb at 6..17; the mouse at x 60. Steps put it at 18, 29, 41, then 53, under the mouse.
  Down(60, 20);
  EXPECT_EQ(Slider->Value(), 10);
  EXPECT_EQ(Form->ActiveControl(), Slider);
  Backend->AdvanceTime(399);
  EXPECT_EQ(Slider->Value(), 10);
  Backend->AdvanceTime(1);
  EXPECT_EQ(Slider->Value(), 20);
  Backend->AdvanceTime(800);
  EXPECT_EQ(Slider->Value(), 40);
  EXPECT_EQ(Slider->Thumb()->Left(), 53);
  Backend->AdvanceTime(2000);
  EXPECT_EQ(Slider->Value(), 40);
  EXPECT_EQ(Changes, (std::vector<int>{10, 20, 30, 40}));
  Up(60, 20);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(Backend->TimerCount(), 0);

  // Moving to the other side stops the stepping without a release.
  Down(130, 20);
  EXPECT_EQ(Slider->Value(), 50);
  Move(2, 20);
  Backend->AdvanceTime(1200);
  EXPECT_EQ(Slider->Value(), 50);
  Up(2, 20);
  EXPECT_EQ(Backend->TimerCount(), 0);

  // To the left of the thumb it steps down on the grid from 0.
  Slider->SetValue(45);
  Down(8, 20);
  EXPECT_EQ(Slider->Value(), 30);
  Up(8, 20);

  // A slider released while its repeat runs takes its timer with it.
  Down(130, 20);
  EXPECT_EQ(Backend->TimerCount(), 1);
  delete Slider;
  EXPECT_EQ(Backend->TimerCount(), 0);
  Backend->AdvanceTime(1000);
}

TEST_F(SliderTest, MouseLeaveIsDelivered) {
  int leaves = 0;
  Slider->OnMouseLeave = [&](TComponent*) { ++leaves; };
  Move(60, 35);
  Move(200, 35);
  EXPECT_EQ(leaves, 1);
}

TEST_F(SliderTest, FocusRectangleFollowsTheFocus) {
  Slider->SetOptions({soSmooth, soShowFocus});
  const uint32_t bg = Background();
  EXPECT_EQ(At(2, 2), bg);
  Slider->SetFocus();
  // The dotted frame inverts every other pixel of the client rectangle inset by 2.
  EXPECT_EQ(At(2, 2), ~bg & 0xFFFFFF);
  EXPECT_EQ(At(3, 2), bg);
  EXPECT_EQ(At(137, 37), ~bg & 0xFFFFFF);
  Form->SetActiveControl(nullptr);
  EXPECT_EQ(At(2, 2), bg);
}

TEST_F(SliderTest, UserImagesAndTheirDefaults) {
  TBitmap ruler(20, 6);
  ruler.Canvas().Brush().SetColor(clBlue);
  ruler.Canvas().FillRect(Rect(0, 0, 20, 6));
  Slider->SetImageHRuler(&ruler);
  EXPECT_EQ(Slider->UserImages(), 1 << TSlider::HRuler);
  EXPECT_EQ(Slider->Ruler().Height(), 6);
  EXPECT_EQ(Slider->RulerPosition(), Point(6, 6 + (22 - 6) / 2));
  EXPECT_EQ(At(30, 6 + 8), ColorToPixel(clBlue));

  TBitmap thumb(30, 40);
  Slider->SetImageHThumb(&thumb);
  EXPECT_EQ(Slider->UserImages(), (1 << TSlider::HRuler) | (1 << TSlider::HThumb));
  EXPECT_EQ(Slider->Thumb()->BoundsRect(), Bounds(6, 6, 15, 40));
  EXPECT_EQ(Slider->RulerPosition(), Point(6, 6 + (40 - 6) / 2));
  // The vertical thumb is not the current one: the thumb keeps its picture.
  Slider->SetImageVThumb(&ruler);
  EXPECT_EQ(Slider->Thumb()->Width(), 15);

  Slider->SetImageHRuler(nullptr);
  Slider->SetImageHThumb(nullptr);
  Slider->SetImageVThumb(nullptr);
  EXPECT_EQ(Slider->UserImages(), 0);
  EXPECT_EQ(Slider->ImageHRuler()->Width(), 10);
  EXPECT_EQ(Slider->Thumb()->BoundsRect(), Bounds(6, 6, 11, 22));
  EXPECT_EQ(Slider->RulerPosition(), Point(6, 12));
}

TEST_F(SliderTest, LoadingLaysOutForTheSizeAndImagesRead) {
  auto* loaded = new TSlider(Form);
  loaded->SetParent(Form);
  loaded->SetLoading(true);
  loaded->SetBounds(0, 100, 200, 40);
  TBitmap thumb(16, 10);
  loaded->SetImageHThumb(&thumb);
  loaded->SetValue(50);
  loaded->Loaded();
  EXPECT_EQ(loaded->Ruler().Width(), 188);
  EXPECT_EQ(loaded->Thumb()->Width(), 8);
  // Travel 180: 180 * 50 / 100 = 90.
  EXPECT_EQ(loaded->Thumb()->Left(), 96);
  EXPECT_EQ(loaded->UserImages(), 1 << TSlider::HThumb);
}

}  // namespace
