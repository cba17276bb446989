// A list of equal-sized pictures drawn by index: the state images of skinned buttons.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/forms/Controls.h"
#include "platform/graphics/Graphics.h"

// Controls that use a list refer to it without owning it; its owner (usually the form) releases
// it. Main thread only, like all drawing.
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
  void Clear() { FImages.clear(); }

  // Draws image Index with its top-left corner at (X, Y). Raises ERangeError when the list holds
  // no image of that index; nothing is drawn then.
  void Draw(TCanvas& Canvas, int X, int Y, int Index) const;

 private:
  int FWidth = 16;
  int FHeight = 16;
  std::vector<std::unique_ptr<TGraphic>> FImages;
};
