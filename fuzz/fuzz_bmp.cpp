// BMP loading on any bytes: a picture, or EInvalidGraphic with the old picture kept.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace {

// Counts what a saved bitmap writes.
class TCountingStream final : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t Count) override {
    Written += Count;
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return Written; }
  int64_t Written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TBitmap bitmap(2, 1);
  try {
    bitmap.LoadFromBytes(Data, Size);
  } catch (const EInvalidGraphic&) {
    if (bitmap.Width() != 2 || bitmap.Height() != 1) __builtin_trap();
    return 0;
  }
  if (uint64_t(bitmap.Width()) * uint64_t(bitmap.Height()) > MaxPicturePixels) __builtin_trap();
  TCountingStream saved;
  bitmap.SaveToStream(saved);
  return 0;
}
