/*
 * Converts between the stream's value encodings and native ones: the 10-byte extended real to and
 * from double, UTF-16LE text to UTF-8, and value-type bytes to their names for messages.
 * DoubleToExtended writes the same layout that ExtendedToDouble reads, including infinities and
 * NaN. Utf16LeToUtf8 builds its output through AppendUtf8, which supplies the U+FFFD replacement.
 */
#include "platform/classes/ValueCodec.h"

#include <cmath>
#include <limits>

// Bytes must hold at least 10 bytes: the mantissa in bytes 0 to 7, then sign and exponent in bytes
// 8 and 9.
double ExtendedToDouble(const std::string& Bytes) {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= uint64_t{static_cast<uint8_t>(Bytes[i])} << (8 * i);
  const unsigned top = static_cast<uint8_t>(Bytes[8]) | (static_cast<uint8_t>(Bytes[9]) << 8);
  const bool negative = (top & 0x8000) != 0;
  const int exponent = static_cast<int>(top & 0x7FFF);
  double v;
  // Shifting left by one drops the explicit integer bit, so only an all-zero fraction counts as
  // infinity.
  if (exponent == 0x7FFF)
    v = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::quiet_NaN();
  else
    v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -v : v;
}

std::string DoubleToExtended(double Value) {
  uint64_t mantissa = 0;
  unsigned top = std::signbit(Value) ? 0x8000 : 0;
  if (std::isnan(Value)) {
    top |= 0x7FFF;
    // This sets both the integer bit and the top fraction bit, which is a quiet NaN.
    mantissa = uint64_t{3} << 62;
  } else if (std::isinf(Value)) {
    top |= 0x7FFF;
    mantissa = uint64_t{1} << 63;
  } else if (Value != 0) {
    int exponent;
    const double fraction = std::frexp(std::fabs(Value), &exponent);  // in [0.5, 1)
    // A fraction in [0.5, 1) scaled by 2^64 lands in [2^63, 2^64), so the integer bit is always
    // set. For example, 1.0 gives fraction 0.5 and exponent 1, so the mantissa is 2^63 and the
    // stored exponent is 16383.
    mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    top |= static_cast<unsigned>(exponent - 1 + 16383);
  }
  std::string out(10, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(mantissa >> (8 * i));
  out[8] = static_cast<char>(top & 0xFF);
  out[9] = static_cast<char>(top >> 8);
  return out;
}

void AppendUtf8(std::string& Out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    Out += static_cast<char>(c);
  } else if (c < 0x800) {
    Out += static_cast<char>(0xC0 | (c >> 6));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    Out += static_cast<char>(0xE0 | (c >> 12));
    Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (c >> 18));
    Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16LeToUtf8(const std::string& Bytes) {
  std::string out;
  // A trailing odd byte is ignored.
  const size_t units = Bytes.size() / 2;
  auto unit = [&](size_t i) -> uint32_t {
    return static_cast<uint8_t>(Bytes[2 * i]) | (static_cast<uint8_t>(Bytes[2 * i + 1]) << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) < 0xE000) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::string ValueTypeName(TValueType Type) {
  // The array is indexed by the value-type byte, so its entries must stay in TValueType's order.
  static const char* const names[] = {
      "vaNull",    "vaList",  "vaInt8",       "vaInt16",  "vaInt32",    "vaExtended",
      "vaString",  "vaIdent", "vaFalse",      "vaTrue",   "vaBinary",   "vaSet",
      "vaLString", "vaNil",   "vaCollection", "vaSingle", "vaCurrency", "vaDate",
      "vaWString", "vaInt64", "vaUTF8String", "vaDouble"};
  if (Type < std::size(names)) return names[Type];
  return "value type " + std::to_string(Type);
}
