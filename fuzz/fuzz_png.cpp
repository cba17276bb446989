// PNG decoding on any bytes: pixels within the budget, or EInvalidGraphic.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    const TArgbImage image = DecodePng(Data, Size);
    const uint64_t pixels = uint64_t(image.Width) * uint64_t(image.Height);
    if (pixels > MaxPicturePixels || image.Pixels.size() != pixels) __builtin_trap();
  } catch (const EInvalidGraphic&) {
  }
  return 0;
}
