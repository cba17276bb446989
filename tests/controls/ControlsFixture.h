// A white 260 by 240 form on the headless backend, and helpers to read a control's pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/FormsFixture.h"

class ControlsTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Form->SetBounds(0, 0, 260, 240);
    Form->SetColor(clWhite);
  }

  // The colour shown at point (X, Y) of the control's client area.
  TColor At(const TControl* Control, int X, int Y) {
    return PixelToColor(Form->Framebuffer().Pixel(Control->Left() + X, Control->Top() + Y));
  }

  // The control's area of the framebuffer as a bitmap of its size.
  std::unique_ptr<TBitmap> Shown(const TControl* Control) {
    auto copy = std::make_unique<TBitmap>(Control->Width(), Control->Height());
    for (int y = 0; y < copy->Height(); ++y)
      for (int x = 0; x < copy->Width(); ++x)
        copy->ScanLine(y)[x] = Form->Framebuffer().Pixel(Control->Left() + x, Control->Top() + y);
    return copy;
  }

  // Where two bitmaps of one size first differ, or "" when they are the same.
  static std::string FirstDifference(const TBitmap& Got, const TBitmap& Expected) {
    for (int y = 0; y < Got.Height(); ++y)
      for (int x = 0; x < Got.Width(); ++x)
        if (Got.Pixel(x, y) != Expected.Pixel(x, y))
          return Format("(%d, %d): got %06X, expected %06X", x, y, Got.Pixel(x, y),
                        Expected.Pixel(x, y));
    return "";
  }
};
