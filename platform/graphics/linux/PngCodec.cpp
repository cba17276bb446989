#include "platform/graphics/Png.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

// Frees libpng's state on every way out of the decoder.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

constexpr png_uint_32 kMaxSide = 32768;
constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace

TArgbImage DecodePng(const uint8_t* Data, size_t Size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  auto fail = [&](const char* why) -> TArgbImage {
    throw EInvalidGraphic(std::string("PNG image is not valid: ") + why);
  };
  if (!png_image_begin_read_from_memory(&image, Data, Size)) return fail(image.message);
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
    return fail("unsupported size");
  const uint64_t pixels = uint64_t{image.width} * image.height;
  if (pixels > MaxPicturePixels)
    return fail(Format("%u by %u pixels is more than a picture may have", image.width, image.height)
                    .c_str());
  // Deflate packs at most 1032 bytes into one, and a pixel takes at least one bit: data too short
  // to hold the declared pixels is refused before they are allocated.
  if (Size < pixels / 8 / kMaxDeflateRatio) return fail("the image data is cut short");
  // BGRA in memory is one 0xAARRGGBB word per pixel on this little-endian machine.
  image.format = PNG_FORMAT_BGRA;
  TArgbImage out;
  out.Width = static_cast<int>(image.width);
  out.Height = static_cast<int>(image.height);
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr))
    return fail(image.message);
  for (uint32_t& p : out.Pixels) {
    const uint32_t a = p >> 24;
    if (a == 255) continue;
    uint32_t premultiplied = a << 24;
    for (int shift = 0; shift <= 16; shift += 8)
      premultiplied |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
    p = premultiplied;
  }
  return out;
}

std::vector<uint8_t> EncodePng(const TArgbImage& Image) {
  if (Image.Width <= 0 || Image.Height <= 0 ||
      Image.Pixels.size() != static_cast<size_t>(Image.Width) * Image.Height)
    throw EInvalidGraphic("Cannot write an empty or malformed image as PNG");
  // The file holds straight alpha. Rounding to the nearest on the way out and on the way in
  // (DecodePng) gives the premultiplied words back exactly.
  std::vector<uint32_t> straight(Image.Pixels.size());
  for (size_t i = 0; i < straight.size(); ++i) {
    const uint32_t p = Image.Pixels[i];
    const uint32_t a = p >> 24;
    if (a == 255 || a == 0) {
      straight[i] = a == 0 ? 0 : p;
      continue;
    }
    uint32_t out = a << 24;
    for (int shift = 0; shift <= 16; shift += 8)
      out |= std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
    straight[i] = out;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(Image.Width);
  image.height = static_cast<png_uint_32>(Image.Height);
  image.format = PNG_FORMAT_BGRA;
  ImageGuard guard{&image};
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr))
    throw EInvalidGraphic(std::string("Cannot write PNG image: ") + image.message);
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, straight.data(), 0, nullptr))
    throw EInvalidGraphic(std::string("Cannot write PNG image: ") + image.message);
  bytes.resize(size);
  return bytes;
}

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
  FImage = DecodePng(Data, Size);
  Changed();
}

void RegisterPngFileFormat() {
  TPicture::RegisterFileFormat("PNG", "Portable Network Graphics",
                               [] { return std::make_unique<TPngGraphic>(); });
}
