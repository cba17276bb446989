// The image list: equal-sized pictures drawn by index.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/classes/FormText.h"
#include "platform/classes/Streaming.h"
#include "platform/forms/ImgList.h"
#include "platform/graphics/Png.h"

namespace {

// Returns a W by H bitmap filled entirely with Color; the caller owns it.
std::unique_ptr<TBitmap> Filled(int W, int H, TColor Color) {
  auto b = std::make_unique<TBitmap>(W, H);
  b->Canvas().Brush().SetColor(Color);
  b->Canvas().FillRect(Rect(0, 0, W, H));
  return b;
}

// A premultiplied pixel of a colour with some opacity.
uint32_t Premultiplied(TColor Color, uint32_t Alpha) {
  // Scales a channel by Alpha / 255, rounded to nearest: for C = 255 and Alpha = 128, (32640 +
  // 127) / 255 = 128. Alpha 0 gives 0.
  const auto channel = [&](uint8_t C) { return (C * Alpha + 127) / 255; };
  // Alpha goes in bits 24-31, then red, green and blue below it.
  return (Alpha << 24) | (channel(GetRValue(Color)) << 16) | (channel(GetGValue(Color)) << 8) |
         channel(GetBValue(Color));
}

// W by H pixels of every opacity in turn, in a few colours.
TPngGraphic Graded(int W, int H) {
  const TColor colours[] = {clRed, RGB(10, 200, 77), clWhite, RGB(1, 2, 3)};
  // 4 colours against 11 alphas: since 4 and 11 share no factor, 44 pixels (11 by 4) meet every
  // pairing exactly once.
  const uint32_t alphas[] = {0, 1, 2, 64, 127, 128, 129, 200, 253, 254, 255};
  TArgbImage image{W, H, {}};
  for (int i = 0; i < W * H; ++i)
    image.Pixels.push_back(Premultiplied(colours[i % 4], alphas[i % 11]));
  return TPngGraphic(std::move(image));
}

// Collects what a bitmap saves.
class TBytes final : public TStream {
 public:
  // Write-only: reads yield nothing.
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* Buffer, int32_t Count) override {
    Data.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    return Count;
  }
  // Ignores its arguments and reports the current length, so writes always append.
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(Data.size()); }
  std::string Data;
};

std::string Hex(const std::string& Bytes) {
  std::string out;
  // Two upper-case hex digits per byte, the form the text's braces hold.
  for (unsigned char c : Bytes) out += Format("%02X", c);
  return out;
}

// A stored image list of 16 by 16 whose images are the picture in Bytes.
std::string StoredList(const std::string& Bytes) {
  return ObjectTextToBinary(
      "object ImageList1: TImageList\n  Width = 16\n  Height = 16\n"
      "  Bitmap = {" +
      Hex(Bytes) + "}\nend\n");
}

// The reader makes the root with no owner. If the root is not a TImageList, dynamic_cast gives
// nullptr and so does the returned pointer.
std::unique_ptr<TImageList> Read(const std::string& Stream) {
  return std::unique_ptr<TImageList>(
      dynamic_cast<TImageList*>(ReadComponentStream(Stream, nullptr, nullptr)));
}

}  // namespace

TEST(ImageList, DrawsImagesByIndex) {
  TImageList list(nullptr);
  // From here on, every picture added must be 4 by 3.
  list.SetSize(4, 3);
  EXPECT_EQ(list.Add(*Filled(4, 3, clRed)), 0);
  auto holed = Filled(4, 3, clBlue);
  holed->Canvas().SetPixel(0, 2, clLime);  // the transparent colour: bottom-left
  holed->SetTransparent(true);
  EXPECT_EQ(list.Add(*holed), 1);
  // Resizing the source after Add leaves the drawn image unchanged.
  holed->SetSize(1, 1);  // the list keeps its own copy

  TBitmap target(10, 10);
  // Image 1 at (2, 5) covers x 2..5 and y 5..7; its transparent pixel (0, 2) falls on (2, 7),
  // which keeps the background.
  list.Draw(target.Canvas(), 2, 5, 1);
  list.Draw(target.Canvas(), 6, 0, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Target pixels that nothing drew on read as white.
      TColor want = clWhite;
      if (x >= 2 && x < 6 && y >= 5 && y < 8 && !(x == 2 && y == 7)) want = clBlue;
      // Image 0 at (6, 0) covers x 6..9 and y 0..2.
      if (x >= 6 && y < 3) want = clRed;
      ASSERT_EQ(PixelToColor(target.Pixel(x, y)), want) << x << "," << y;
    }
}

TEST(ImageList, RefusesWrongSizesAndIndices) {
  TImageList list(nullptr);
  // A new list's width is 16, so the 16 by 16 picture fits.
  EXPECT_EQ(list.Width(), 16);
  list.Add(*Filled(16, 16, clRed));
  try {
    list.Add(*Filled(16, 15, clRed));
    ADD_FAILURE() << "a picture of another size was added";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "An image of 16 by 15 does not fit an image list of 16 by 16");
  }
  // The refused picture was not added.
  EXPECT_EQ(list.Count(), 1);

  TBitmap target(20, 20);
  // Both indices lie outside 0..Count-1 for a list holding one image.
  for (int index : {-1, 1}) {
    try {
      list.Draw(target.Canvas(), 0, 0, index);
      ADD_FAILURE() << "index " << index << " drawn";
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(),
                Format("Image index %d is out of range: the image list holds 1", index));
    }
  }
  // The refused draws painted nothing.
  EXPECT_EQ(PixelToColor(target.Pixel(0, 0)), clWhite);

  list.SetSize(8, 8);  // a new size empties the list
  EXPECT_EQ(list.Count(), 0);
}

// The images go into a stored form and come back pixel for pixel: graded alpha, a bitmap's
// transparent colour and an opaque bitmap, each drawn over a background as the original is.
TEST(ImageList, StoredImagesComeBackPixelForPixel) {
  TImageList list(nullptr);
  list.SetName("ImageList1");
  list.SetSize(11, 4);
  list.Add(Graded(11, 4));
  auto keyed = Filled(11, 4, clNavy);
  keyed->Canvas().SetPixel(3, 1, clLime);
  keyed->Canvas().SetPixel(0, 3, clLime);  // the transparent colour: bottom-left
  keyed->SetTransparent(true);
  list.Add(*keyed);
  list.Add(*Filled(11, 4, RGB(12, 34, 56)));

  // The list is written as the root and read back as a new list.
  const std::unique_ptr<TImageList> read = Read(WriteComponentStream(&list));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Width(), 11);
  EXPECT_EQ(read->Height(), 4);
  ASSERT_EQ(read->Count(), 3);
  EXPECT_EQ(read->Strip().Pixels, list.Strip().Pixels);

  // 40 pixels wide: images of width 11 drawn at x = 1, 14 and 27 with 2 pixels between them.
  TBitmap want(40, 6), got(40, 6);
  for (TBitmap* b : {&want, &got}) {
    b->Canvas().Brush().SetColor(RGB(90, 160, 30));
    b->Canvas().FillRect(Rect(0, 0, 40, 6));
  }
  for (int i = 0; i < 3; ++i) {
    list.Draw(want.Canvas(), 1 + 13 * i, 1, i);
    read->Draw(got.Canvas(), 1 + 13 * i, 1, i);
  }
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(got.Pixel(x, y), want.Pixel(x, y)) << x << "," << y;
  // The key colour was left out, the opaque image covers.
  EXPECT_EQ(PixelToColor(got.Pixel(14 + 3, 2)), RGB(90, 160, 30));
  // (27, 1) is the top-left pixel of image 2.
  EXPECT_EQ(PixelToColor(got.Pixel(27, 1)), RGB(12, 34, 56));

  // An empty list stores no images, and reads back empty.
  TImageList empty(nullptr);
  empty.SetName("ImageList1");
  const std::string stream = WriteComponentStream(&empty);
  // No Bitmap property is written for an empty list.
  EXPECT_EQ(stream.find("Bitmap"), std::string::npos);
  EXPECT_EQ(Read(stream)->Count(), 0);
}

TEST(ImageList, ReadsABitmapStripAsOpaqueImages) {
  // Left half red, right half blue: two 16 by 16 images side by side.
  TBitmap strip(32, 16);
  strip.Canvas().Brush().SetColor(clRed);
  strip.Canvas().FillRect(Rect(0, 0, 16, 16));
  strip.Canvas().Brush().SetColor(clBlue);
  strip.Canvas().FillRect(Rect(16, 0, 32, 16));
  TBytes bmp;
  // The BMP bytes become the stored Bitmap data via StoredList.
  strip.SaveToStream(bmp);
  const std::unique_ptr<TImageList> read = Read(StoredList(bmp.Data));
  ASSERT_EQ(read->Count(), 2);
  TBitmap target(16, 16);
  // Index 1 is the strip's right, blue half.
  read->Draw(target.Canvas(), 0, 0, 1);
  EXPECT_EQ(PixelToColor(target.Pixel(0, 15)), clBlue);
  EXPECT_EQ(PixelToColor(target.Pixel(15, 0)), clBlue);
}

TEST(ImageList, AStripThatDoesNotFitIsAReadError) {
  const auto png = [](int W, int H) {
    const std::vector<uint8_t> bytes = EncodePng(Graded(W, H).AlphaImage());
    return std::string(bytes.begin(), bytes.end());
  };
  const struct {
    std::string Bytes;
    std::string Why;
  } cases[] = {
      {png(40, 16), "A strip of 40 by 16 is not a row of images of 16 by 16"},
      {png(8, 16), "A strip of 8 by 16 is not a row of images of 16 by 16"},
      {png(32, 15), "A strip of 32 by 15 is not a row of images of 16 by 16"},
      {"not a picture", "Unknown picture format"},
      {png(32, 16).substr(0, 60), "PNG image is not valid"},
  };
  for (const auto& c : cases) {
    try {
      Read(StoredList(c.Bytes));
      ADD_FAILURE() << "read: " << c.Why;
    } catch (const EReadError& e) {
      // rfind(..., 0) == 0 is a prefix test: the message must start with this text.
      EXPECT_EQ(e.Message().rfind("Error reading ImageList1.Bitmap: " + c.Why, 0), 0u)
          << e.Message();
    }
  }
  // 48 by 16 splits into three 16 by 16 images.
  EXPECT_EQ(Read(StoredList(png(48, 16)))->Count(), 3);
}
