// The catalog reader on any bytes: it either gives no catalog or one whose look-ups stay inside
// its bytes and end at a NUL.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/rtl/MessageCatalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  const auto catalog = TMessageCatalog::Read(bytes);
  if (!catalog) return 0;
  // Look up every text the input could name: its NUL-separated pieces.
  for (size_t start = 0; start < Size;) {
    const size_t end = std::min(bytes.find('\0', start), Size);
    const std::string_view piece = bytes.substr(start, end - start);
    for (const char* found : {catalog->Find(piece), catalog->FindPlural(piece, 0),
                              catalog->FindPlural(piece, 1), catalog->FindPlural(piece, 7)})
      if (found != nullptr && std::strlen(found) >= catalog->Bytes().size()) __builtin_trap();
    start = end + 1;
  }
  return 0;
}
