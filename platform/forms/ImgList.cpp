#include "platform/forms/ImgList.h"

#include "platform/classes/Published.h"

#include <algorithm>

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

void TImageList::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 1);
  AHeight = std::max(AHeight, 1);
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  FImages.clear();
}

int TImageList::Add(const TGraphic& Image) {
  if (Image.Width() != FWidth || Image.Height() != FHeight)
    throw EInvalidOperation(Format("An image of %d by %d does not fit an image list of %d by %d",
                                   Image.Width(), Image.Height(), FWidth, FHeight));
  FImages.push_back(Image.Clone());
  return Count() - 1;
}

void TImageList::Draw(TCanvas& Canvas, int X, int Y, int Index) const {
  if (Index < 0 || Index >= Count())
    throw ERangeError(
        Format("Image index %d is out of range: the image list holds %d", Index, Count()));
  Canvas.Draw(X, Y, *FImages[static_cast<size_t>(Index)]);
}

namespace {

const TClassRegistration<TImageList> ImageListClass("TImageList", [](TClassBuilder<TImageList>& c) {
  c.Integer("Width", &TImageList::Width, &TImageList::SetWidth, 16);
  c.Integer("Height", &TImageList::Height, &TImageList::SetHeight, 16);
});

}  // namespace
