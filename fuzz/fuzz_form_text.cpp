// The text form converter on any text: it either gives a stream or raises EReadError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/classes/FormText.h"
#include "platform/classes/Streaming.h"
#include "platform/rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  try {
    const std::string stream = ObjectTextToBinary(text);
    // What it gives is a stream: the signature, then at least an empty component.
    if (stream.compare(0, 4, FilerSignature, 4) != 0 || stream.size() < 8) __builtin_trap();
  } catch (const EReadError&) {
  }
  return 0;
}
