// The BMP file format for TBitmap: uncompressed 24- and 32-bit pictures.
#include <cstring>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Resources.h"

namespace {

// Limits the width and the absolute height separately.
constexpr int MaxSide = 32768;

// BMP fields are little-endian.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
void Put16(std::vector<uint8_t>& Out, uint16_t V) {
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}

[[noreturn]] void Invalid(const std::string& Why) {
  throw EInvalidGraphic("Bitmap image is not valid: " + Why);
}

}  // namespace

void TBitmap::LoadFromBytes(const uint8_t* Data, size_t Size) {
  // The file needs a 14-byte file header and at least a 40-byte info header, and it must start
  // with "BM".
  if (Size < 14 + 40 || Data[0] != 'B' || Data[1] != 'M') Invalid("no BMP header");
  // Byte 10 of the file header holds the offset of the pixel data.
  const uint32_t offset = Le32(Data + 10);
  const uint8_t* info = Data + 14;
  const uint32_t info_size = Le32(info);
  // The sum is taken in 64 bits so that a huge info_size cannot wrap past the size check.
  if (info_size < 40 || 14 + uint64_t{info_size} > Size) Invalid("unsupported header");
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t raw_height = static_cast<int32_t>(Le32(info + 8));
  const uint16_t bits = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  // A negative height marks rows stored top-down; a zero height is rejected.
  if (width <= 0 || width > MaxSide || raw_height == 0 || raw_height < -MaxSide ||
      raw_height > MaxSide)
    Invalid(Format("size %d by %d", width, raw_height));
  if (bits != 24 && bits != 32) Invalid(Format("%u bits per pixel is not supported", bits));
  // Accepts uncompressed data, or code 3 at 32 bits only.
  if (compression != 0 && !(compression == 3 && bits == 32)) Invalid("compressed data");
  const bool top_down = raw_height < 0;
  const int height = top_down ? -raw_height : raw_height;
  // The product is computed in 64 bits, so two large sides cannot overflow it.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > MaxPicturePixels)
    Invalid(Format("%d by %d pixels is more than a picture may have", width, height));
  // Rows are padded to 4 bytes. For example, width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16
  // bytes, of which 15 are pixels and 1 is padding.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // Testing offset > Size first keeps Size - offset from wrapping.
  if (offset > Size || Size - offset < stride * height) Invalid("the pixel data is cut short");

  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  const size_t step = bits / 8;
  for (int y = 0; y < height; ++y) {
    // A bottom-up file stores the last row first, so output row y reads file row height - 1 - y.
    const uint8_t* row = Data + offset + stride * (top_down ? y : height - 1 - y);
    uint32_t* out = pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + x * step;
      // The bytes are read in B, G, R order and packed as 0xRRGGBB; the fourth byte of a 32-bit
      // pixel is not read.
      out[x] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
  // The bitmap changes only after the whole decode has succeeded, so invalid input leaves it as it
  // was.
  FWidth = width;
  FHeight = height;
  FPixels = std::move(pixels);
  Changed();
}

void TBitmap::SaveToStream(TStream& Stream) const {
  // Always writes 24 bits per pixel with the same 4-byte row padding as the reader.
  const uint32_t stride = ((static_cast<uint32_t>(FWidth) * 24 + 31) / 32) * 4;
  const uint32_t image_size = stride * FHeight;
  std::vector<uint8_t> out;
  out.reserve(54 + image_size);
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + image_size);
  Put32(out, 0);
  // The pixel data starts right after the 14 + 40 header bytes.
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(FWidth));
  // A positive height declares bottom-up rows, which the loop below writes.
  Put32(out, static_cast<uint32_t>(FHeight));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, image_size);
  Put32(out, 3780);  // 96 pixels per inch, in pixels per metre
  Put32(out, 3780);
  // No palette, so both colour counts are zero.
  Put32(out, 0);
  Put32(out, 0);
  for (int y = FHeight - 1; y >= 0; --y) {
    const uint32_t* row = ScanLine(y);
    for (int x = 0; x < FWidth; ++x) {
      out.push_back(static_cast<uint8_t>(row[x]));
      out.push_back(static_cast<uint8_t>(row[x] >> 8));
      out.push_back(static_cast<uint8_t>(row[x] >> 16));
    }
    // Pads each row with zeros up to the stride.
    for (uint32_t pad = FWidth * 3; pad < stride; ++pad) out.push_back(0);
  }
  Stream.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
}

void TBitmap::SaveToFile(const std::string& FileName) const {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

void TBitmap::LoadFromResourceName(const std::string& Name) {
  const TResource r = ResourceData(Name);
  // Resource bytes go through the same decoder and checks as file data.
  LoadFromBytes(r.Data, r.Size);
}
