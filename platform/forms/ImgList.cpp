/*
 * Keeps equal-sized pictures as ARGB pixel images, each stored row by row so that pixel (x, y)
 * sits at index y * Width + x. SetSize fixes the one size that every image must match, and a real
 * change empties the list. Add and AddStrip convert pictures into that form, and Strip lays the
 * images side by side again. Bitmap and SetBitmap use the strip as a PNG for storage. The
 * registration publishes Width and Height before Bitmap, so a reader fixes the size before any
 * images are read.
 */
#include "platform/forms/ImgList.h"

#include "platform/classes/Published.h"

#include <algorithm>

#include "platform/graphics/Png.h"

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

void TImageList::SetSize(int AWidth, int AHeight) {
  // For example, SetSize(0, 20) gives a 1 by 20 list.
  AWidth = std::max(AWidth, 1);
  AHeight = std::max(AHeight, 1);
  // An unchanged size keeps the images; any other size drops them all.
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  FImages.clear();
}

int TImageList::Add(const TGraphic& Image) {
  if (Image.Width() != FWidth || Image.Height() != FHeight)
    throw EInvalidOperation(Format("An image of %d by %d does not fit an image list of %d by %d",
                                   Image.Width(), Image.Height(), FWidth, FHeight));
  FImages.push_back(Image.AlphaImage());
  return Count() - 1;
}

int TImageList::AddStrip(const TGraphic& Strip) {
  const int w = Strip.Width();
  // For a 16 by 16 list, a 48 by 16 strip passes and yields three images, while a 40-wide strip
  // fails because 40 % 16 is 8. The w < FWidth test catches a zero width, which the remainder test
  // alone would let through.
  if (Strip.Height() != FHeight || w < FWidth || w % FWidth != 0)
    throw EInvalidOperation(Format("A strip of %d by %d is not a row of images of %d by %d", w,
                                   Strip.Height(), FWidth, FHeight));
  const TArgbImage strip = Strip.AlphaImage();
  const int first = Count();
  // Each pass cuts out one column block. For the third image of a 48-wide strip, left is 32, and
  // row y starts at y * 48 + 32.
  for (int left = 0; left < w; left += FWidth) {
    TArgbImage image{FWidth, FHeight, {}};
    image.Pixels.reserve(static_cast<size_t>(FWidth) * FHeight);
    for (int y = 0; y < FHeight; ++y) {
      const auto row = strip.Pixels.begin() + static_cast<ptrdiff_t>(y) * w + left;
      image.Pixels.insert(image.Pixels.end(), row, row + FWidth);
    }
    FImages.push_back(std::move(image));
  }
  // Count taken before appending, so it is the index of the first new image.
  return first;
}

void TImageList::Draw(TCanvas& Canvas, int X, int Y, int Index) const {
  if (Index < 0 || Index >= Count())
    throw ERangeError(
        Format("Image index %d is out of range: the image list holds %d", Index, Count()));
  const TArgbImage& image = FImages[static_cast<size_t>(Index)];
  Canvas.DrawAlpha(X, Y, image.Width, image.Height, image.Pixels.data());
}

TArgbImage TImageList::Strip() const {
  if (FImages.empty()) return {};
  // This is the inverse of AddStrip. With three 16-wide images, w is 48, and row y of image i
  // lands at y * 48 + i * 16.
  const int w = FWidth * Count();
  TArgbImage strip{w, FHeight, std::vector<uint32_t>(static_cast<size_t>(w) * FHeight)};
  for (int i = 0; i < Count(); ++i) {
    const TArgbImage& image = FImages[static_cast<size_t>(i)];
    for (int y = 0; y < FHeight; ++y)
      std::copy_n(image.Pixels.begin() + static_cast<ptrdiff_t>(y) * FWidth, FWidth,
                  strip.Pixels.begin() + static_cast<ptrdiff_t>(y) * w + i * FWidth);
  }
  return strip;
}

std::string TImageList::Bitmap() const {
  if (FImages.empty()) return {};
  const std::vector<uint8_t> png = EncodePng(Strip());
  return {png.begin(), png.end()};
}

void TImageList::SetBitmap(const std::string& Value) {
  // Empty bytes clear the list, which matches what Bitmap returns for an empty list.
  if (Value.empty()) return Clear();
  // The read goes into a scratch list of the same size, so a failure leaves this list untouched.
  // Only the finished images are moved in.
  TImageList read(nullptr);
  read.SetSize(FWidth, FHeight);
  try {
    read.AddStrip(
        *LoadGraphicFromBytes(reinterpret_cast<const uint8_t*>(Value.data()), Value.size()));
  } catch (const EInvalidGraphic& e) {
    throw EReadError(e.Message());
  } catch (const EInvalidOperation& e) {
    throw EReadError(e.Message());
  }
  FImages = std::move(read.FImages);
}

namespace {

const TClassRegistration<TImageList> ImageListClass("TImageList", [](TClassBuilder<TImageList>& c) {
  c.Integer("Width", &TImageList::Width, &TImageList::SetWidth, 16);
  c.Integer("Height", &TImageList::Height, &TImageList::SetHeight, 16);
  // After the size, so a reader has set it when the images come.
  c.Binary("Bitmap", &TImageList::Bitmap, &TImageList::SetBitmap);
});

}  // namespace
