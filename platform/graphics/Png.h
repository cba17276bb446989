// PNG pictures for TPicture and for cursor images. The codec is the system's: libpng on Linux,
// the Windows Imaging Component on Windows.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"

// Any PNG (palette, grey, 16-bit, with or without transparency). Raises EInvalidGraphic
// "PNG image is not valid: <reason>".
TArgbImage DecodePng(const uint8_t* Data, size_t Size);
// A 32-bit PNG (8-bit RGBA) file of the image. Decoding it gives the same words back. Raises
// EInvalidGraphic for an empty image or one whose pixel count does not match its size.
std::vector<uint8_t> EncodePng(const TArgbImage& Image);

// A PNG picture. It is drawn blended by its alpha channel, so transparent parts always keep
// what lies under them.
class TPngGraphic final : public TGraphic {
 public:
  TPngGraphic() { FTransparent = true; }
  // A picture of these pixels, as if read from a PNG holding them.
  explicit TPngGraphic(TArgbImage Image) : FImage(std::move(Image)) { FTransparent = true; }
  std::unique_ptr<TGraphic> Clone() const override;
  int Width() const override { return FImage.Width; }
  int Height() const override { return FImage.Height; }
  const TArgbImage& Image() const { return FImage; }
  void Draw(TCanvas& Canvas, int X, int Y) const override;
  TArgbImage AlphaImage() const override { return FImage; }
  void LoadFromBytes(const uint8_t* Data, size_t Size) override;

 private:
  TArgbImage FImage;
};

// Registers the format with TPicture as "PNG", "Portable Network Graphics". Safe to repeat.
void RegisterPngFileFormat();
