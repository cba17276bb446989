// The image list: equal-sized pictures drawn by index.
#include <gtest/gtest.h>

#include "platform/forms/ImgList.h"

namespace {

std::unique_ptr<TBitmap> Filled(int W, int H, TColor Color) {
  auto b = std::make_unique<TBitmap>(W, H);
  b->Canvas().Brush().SetColor(Color);
  b->Canvas().FillRect(Rect(0, 0, W, H));
  return b;
}

}  // namespace

TEST(ImageList, DrawsImagesByIndex) {
  TImageList list(nullptr);
  list.SetSize(4, 3);
  EXPECT_EQ(list.Add(*Filled(4, 3, clRed)), 0);
  auto holed = Filled(4, 3, clBlue);
  holed->Canvas().SetPixel(0, 2, clLime);  // the transparent colour: bottom-left
  holed->SetTransparent(true);
  EXPECT_EQ(list.Add(*holed), 1);
  holed->SetSize(1, 1);  // the list keeps its own copy

  TBitmap target(10, 10);
  list.Draw(target.Canvas(), 2, 5, 1);
  list.Draw(target.Canvas(), 6, 0, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      TColor want = clWhite;
      if (x >= 2 && x < 6 && y >= 5 && y < 8 && !(x == 2 && y == 7)) want = clBlue;
      if (x >= 6 && y < 3) want = clRed;
      ASSERT_EQ(PixelToColor(target.Pixel(x, y)), want) << x << "," << y;
    }
}

TEST(ImageList, RefusesWrongSizesAndIndices) {
  TImageList list(nullptr);
  EXPECT_EQ(list.Width(), 16);
  list.Add(*Filled(16, 16, clRed));
  try {
    list.Add(*Filled(16, 15, clRed));
    ADD_FAILURE() << "a picture of another size was added";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "An image of 16 by 15 does not fit an image list of 16 by 16");
  }
  EXPECT_EQ(list.Count(), 1);

  TBitmap target(20, 20);
  for (int index : {-1, 1}) {
    try {
      list.Draw(target.Canvas(), 0, 0, index);
      ADD_FAILURE() << "index " << index << " drawn";
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(),
                Format("Image index %d is out of range: the image list holds 1", index));
    }
  }
  EXPECT_EQ(PixelToColor(target.Pixel(0, 0)), clWhite);

  list.SetSize(8, 8);  // a new size empties the list
  EXPECT_EQ(list.Count(), 0);
}
