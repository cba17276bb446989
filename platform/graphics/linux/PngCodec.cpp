// The PNG codec through libpng's simplified interface.
#include <png.h>

#include <cstring>

#include "platform/graphics/Png.h"
#include "platform/graphics/PngCodec.h"

namespace {

// Frees libpng's state on every way out of the decoder.
struct ImageGuard {
  // The libpng state to release; it points at the caller's local png_image, so the guard is
  // declared after that image and is destroyed before it.
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

}  // namespace

// The header is read first so that the declared size is checked against the input length before
// any pixel buffer is allocated; libpng then fills the buffer with straight-alpha words, which are
// premultiplied in place.
TArgbImage DecodePng(const uint8_t* Data, size_t Size) {
  png_image image;
  // libpng's simplified interface takes a zeroed structure with only the version set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, Data, Size)) png_detail::Invalid(image.message);
  png_detail::CheckDeclaredSize(image.width, image.height, Size);
  // BGRA in memory is one 0xAARRGGBB word per pixel on this little-endian machine.
  image.format = PNG_FORMAT_BGRA;
  TArgbImage out;
  out.Width = static_cast<int>(image.width);
  out.Height = static_cast<int>(image.height);
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr))
    png_detail::Invalid(image.message);
  png_detail::Premultiply(out.Pixels);
  return out;
}

// The pixels go to the file with straight alpha. The first write has a null buffer, so it only
// stores the needed length in size. The second write fills a vector of that length, which is then
// trimmed to what was actually written.
std::vector<uint8_t> EncodePng(const TArgbImage& Image) {
  png_detail::CheckWritable(Image);
  const std::vector<uint32_t> straight = png_detail::StraightAlpha(Image.Pixels);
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
