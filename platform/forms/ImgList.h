// A list of equal-sized pictures drawn by index: the state images of skinned buttons.
#pragma once

#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/forms/Controls.h"
#include "platform/graphics/Graphics.h"

// Controls that use a list refer to it without owning it; its owner (usually the form) releases
// it. Main thread only, like all drawing.
//
// Each image is kept as pixels with alpha (TGraphic::AlphaImage), so it draws exactly as the
// picture it was made from, transparent parts included, and is stored the same way.
class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner);

  // Every image in the list has this size; 16 by 16 at creation. Changing the size empties the
  // list, as its images no longer fit.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetWidth(int Value) { SetSize(Value, FHeight); }
  void SetHeight(int Value) { SetSize(FWidth, Value); }
  void SetSize(int AWidth, int AHeight);  // sizes below 1 are taken as 1

  int Count() const { return static_cast<int>(FImages.size()); }
  // Adds a copy of the picture (with its transparency setting) at the end and returns its index.
  // Raises EInvalidOperation when the picture's size is not the list's; the list is unchanged.
  int Add(const TGraphic& Image);
  // Adds the images of a strip, pictures of the list's size side by side, left to right, and
  // returns the index of the first. Raises EInvalidOperation when the strip is not as high as
  // the list or its width is not a whole number (one or more) of images; the list is unchanged.
  int AddStrip(const TGraphic& Strip);
  void Clear() { FImages.clear(); }

  // Draws image Index with its top-left corner at (X, Y). Raises ERangeError when the list holds
  // no image of that index; nothing is drawn then.
  void Draw(TCanvas& Canvas, int X, int Y, int Index) const;

  // All images side by side, Count * Width by Height; empty (0 by 0) for an empty list.
  TArgbImage Strip() const;

  // The stored form of the images (the published "Bitmap"): the strip as a 32-bit PNG file,
  // empty for an empty list. Setting it replaces the images by those of a PNG or BMP strip read
  // by the picture readers (empty bytes: no images); Width and Height must be set before.
  // Raises EReadError for bytes that are no picture or a strip that does not fit the list's
  // size; the list is unchanged then.
  std::string Bitmap() const;
  void SetBitmap(const std::string& Value);

 private:
  int FWidth = 16;
  int FHeight = 16;
  std::vector<TArgbImage> FImages;
};
