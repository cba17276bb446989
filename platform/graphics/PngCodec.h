// Inside the PNG codec: what the system's decoder and encoder share. Not for use outside the
// graphics unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace png_detail {

// The largest width or height a PNG may declare.
constexpr uint32_t MaxSide = 32768;

// Raises EInvalidGraphic "PNG image is not valid: <Reason>".
[[noreturn]] void Invalid(const std::string& Reason);

// Refuses a declared size before any pixels are made for it: sides of 1..MaxSide, no more than
// MaxPicturePixels, and enough compressed data (Size bytes) to hold that many pixels.
void CheckDeclaredSize(uint32_t Width, uint32_t Height, size_t Size);

// Straight-alpha 0xAARRGGBB words (a decoder's output) to the premultiplied words of TArgbImage,
// in place, rounding to the nearest.
void Premultiply(std::vector<uint32_t>& Pixels);

// Premultiplied words to straight alpha for a file, rounding to the nearest, so that Premultiply
// gives the same words back; a fully transparent pixel becomes 0.
std::vector<uint32_t> StraightAlpha(const std::vector<uint32_t>& Pixels);

// Raises EInvalidGraphic for an image that cannot be written: empty, or its pixel count not
// matching its size.
void CheckWritable(const TArgbImage& Image);

}  // namespace png_detail
