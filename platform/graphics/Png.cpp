/*
 * Holds the checks and pixel conversions that the system's PNG decoder and encoder share, together
 * with TPngGraphic's copying, drawing and loading. Decoded words are premultiplied with
 * Premultiply, and StraightAlpha undoes this before encoding.
 */
#include "platform/graphics/Png.h"

#include <algorithm>

#include "platform/graphics/PngCodec.h"

namespace png_detail {

namespace {
// Deflate packs at most 1032 bytes into one.
constexpr uint64_t MaxDeflateRatio = 1032;
}  // namespace

void Invalid(const std::string& Reason) {
  throw EInvalidGraphic("PNG image is not valid: " + Reason);
}

void CheckDeclaredSize(uint32_t Width, uint32_t Height, size_t Size) {
  if (Width == 0 || Height == 0 || Width > MaxSide || Height > MaxSide) Invalid("unsupported size");
  // Computed in 64 bits. For 10000 by 10000 pixels, at least 100000000 / 8 / 1032 = 12112 bytes of
  // data are needed.
  const uint64_t pixels = uint64_t{Width} * Height;
  if (pixels > MaxPicturePixels)
    Invalid(Format("%u by %u pixels is more than a picture may have", Width, Height));
  // A pixel takes at least one bit: data too short to hold the declared pixels is refused before
  // they are allocated.
  if (Size < pixels / 8 / MaxDeflateRatio) Invalid("the image data is cut short");
}

void Premultiply(std::vector<uint32_t>& Pixels) {
  for (uint32_t& p : Pixels) {
    const uint32_t a = p >> 24;
    // An opaque pixel is already premultiplied, so it is left unchanged.
    if (a == 255) continue;
    uint32_t premultiplied = a << 24;
    for (int shift = 0; shift <= 16; shift += 8)
      premultiplied |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
    p = premultiplied;
  }
}

std::vector<uint32_t> StraightAlpha(const std::vector<uint32_t>& Pixels) {
  std::vector<uint32_t> straight(Pixels.size());
  for (size_t i = 0; i < straight.size(); ++i) {
    const uint32_t p = Pixels[i];
    const uint32_t a = p >> 24;
    // Alpha 0 must be handled here, because the loop below divides by alpha.
    if (a == 255 || a == 0) {
      straight[i] = a == 0 ? 0 : p;
      continue;
    }
    uint32_t out = a << 24;
    for (int shift = 0; shift <= 16; shift += 8)
      out |= std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
    straight[i] = out;
  }
  return straight;
}

void CheckWritable(const TArgbImage& Image) {
  if (Image.Width <= 0 || Image.Height <= 0 ||
      Image.Pixels.size() != static_cast<size_t>(Image.Width) * Image.Height)
    throw EInvalidGraphic("Cannot write an empty or malformed image as PNG");
}

}  // namespace png_detail

std::unique_ptr<TGraphic> TPngGraphic::Clone() const {
  auto copy = std::make_unique<TPngGraphic>();
  copy->FImage = FImage;
  copy->FTransparent = FTransparent;
  return copy;
}

void TPngGraphic::Draw(TCanvas& Canvas, int X, int Y) const {
  if (FImage.Pixels.empty()) return;
  Canvas.DrawAlpha(X, Y, FImage.Width, FImage.Height, FImage.Pixels.data());
}

void TPngGraphic::LoadFromBytes(const uint8_t* Data, size_t Size) {
  // DecodePng throws before the assignment, so bad data leaves the old image in place.
  FImage = DecodePng(Data, Size);
  Changed();
}

void RegisterPngFileFormat() {
  // An extension that matches case-insensitively is replaced, so repeated calls keep a single
  // entry.
  TPicture::RegisterFileFormat("PNG", "Portable Network Graphics",
                               [] { return std::make_unique<TPngGraphic>(); });
}
