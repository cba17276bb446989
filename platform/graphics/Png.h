// PNG pictures (through libpng) for TPicture and for cursor images.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"

// Pixels with an alpha channel: premultiplied 0xAARRGGBB words, Width per row (the layout of a
// cairo ARGB32 surface).
struct TArgbImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
};

// Any PNG (palette, grey, 16-bit, with or without transparency). Raises EInvalidGraphic
// "PNG image is not valid: <libpng's reason>".
TArgbImage DecodePng(const uint8_t* Data, size_t Size);

// A PNG picture. It is drawn blended by its alpha channel, so transparent parts always keep
// what lies under them.
class TPngGraphic final : public TGraphic {
 public:
  TPngGraphic() { FTransparent = true; }
  std::unique_ptr<TGraphic> Clone() const override;
  int Width() const override { return FImage.Width; }
  int Height() const override { return FImage.Height; }
  const TArgbImage& Image() const { return FImage; }
  void Draw(TCanvas& Canvas, int X, int Y) const override;
  void LoadFromBytes(const uint8_t* Data, size_t Size) override;

 private:
  TArgbImage FImage;
};

// Registers the format with TPicture as "PNG", "Portable Network Graphics". Safe to repeat.
void RegisterPngFileFormat();
