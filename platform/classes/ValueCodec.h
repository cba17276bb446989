// Encodings shared by the component stream reader, writer and the text form converter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes/Streaming.h"

// The 10-byte extended precision real (64-bit mantissa with explicit integer bit, 15-bit
// exponent biased by 16383, sign), little-endian, to and from double.
double ExtendedToDouble(const std::string& Bytes);
std::string DoubleToExtended(double Value);

// UTF-16 little-endian units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const std::string& Bytes);
// Appends a code point as UTF-8 (U+FFFD for one that is not a valid code point).
void AppendUtf8(std::string& Out, uint32_t CodePoint);

// "vaInt8", "vaString" ..., or "value type N" for an unknown one.
std::string ValueTypeName(TValueType Type);
