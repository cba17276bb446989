// Small PNG files written byte by byte, independently of the codec under test: any colour type
// and bit depth, a palette and transparency when asked, rows filtered with None or Sub, the
// image data as stored (uncompressed) deflate blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace png_test {

inline uint32_t Crc32(const uint8_t* Data, size_t Size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < Size; ++i) {
    crc ^= Data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline void PutBe32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(static_cast<uint8_t>(V >> shift));
}

inline void PutChunk(std::vector<uint8_t>& Out, const char* Type,
                     const std::vector<uint8_t>& Data) {
  PutBe32(Out, static_cast<uint32_t>(Data.size()));
  const size_t start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  PutBe32(Out, Crc32(Out.data() + start, Out.size() - start));
}

// A zlib stream of stored blocks holding Raw.
inline std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& Raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(Raw.size() - at, 65535);
    const bool last = at + n == Raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(~n));
    out.push_back(static_cast<uint8_t>(~n >> 8));
    out.insert(out.end(), Raw.begin() + static_cast<std::ptrdiff_t>(at),
               Raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < Raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : Raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(out, (b << 16) | a);
  return out;
}

enum TColourType : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

inline int Channels(TColourType Type) {
  switch (Type) {
    case Grey:
    case Palette:
      return 1;
    case GreyAlpha:
      return 2;
    case Rgb:
      return 3;
    case Rgba:
      return 4;
  }
  return 1;
}

struct TPngSpec {
  TPngSpec(uint32_t AWidth, uint32_t AHeight, int ADepth, TColourType AType,
           std::vector<uint16_t> ASamples, std::vector<uint8_t> APalette = {},
           std::vector<uint8_t> ATransparency = {}, bool ASubFilter = false)
      : Width(AWidth),
        Height(AHeight),
        Depth(ADepth),
        Type(AType),
        Samples(std::move(ASamples)),
        Palette(std::move(APalette)),
        Transparency(std::move(ATransparency)),
        SubFilter(ASubFilter) {}
  uint32_t Width, Height;
  int Depth;
  TColourType Type;
  // Width x Height x channels samples, row by row, each of Depth bits.
  std::vector<uint16_t> Samples;
  std::vector<uint8_t> Palette;       // PLTE: red, green, blue per entry
  std::vector<uint8_t> Transparency;  // tRNS as the file holds it
  bool SubFilter;                     // every row filtered with Sub rather than None
};

// The rows of the image as the file's image data holds them before compression.
inline std::vector<uint8_t> FilteredRows(const TPngSpec& S) {
  const int channels = Channels(S.Type);
  const size_t row_bytes = (size_t{S.Width} * channels * S.Depth + 7) / 8;
  const size_t pixel_bytes = std::max<size_t>(1, size_t(channels) * S.Depth / 8);
  std::vector<uint8_t> out;
  size_t sample = 0;
  for (uint32_t y = 0; y < S.Height; ++y) {
    std::vector<uint8_t> row(row_bytes, 0);
    size_t bit = 0;
    for (uint32_t i = 0; i < S.Width * static_cast<uint32_t>(channels); ++i, bit += S.Depth) {
      const uint16_t v = S.Samples.at(sample++);
      if (S.Depth == 16) {
        row[bit / 8] = static_cast<uint8_t>(v >> 8);
        row[bit / 8 + 1] = static_cast<uint8_t>(v);
      } else {
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - S.Depth - bit % 8));
      }
    }
    out.push_back(S.SubFilter ? 1 : 0);
    for (size_t i = 0; i < row.size(); ++i)
      out.push_back(S.SubFilter && i >= pixel_bytes
                        ? static_cast<uint8_t>(row[i] - row[i - pixel_bytes])
                        : row[i]);
  }
  return out;
}

inline std::vector<uint8_t> Header(uint32_t Width, uint32_t Height, int Depth, uint8_t Type,
                                   uint8_t Interlace = 0) {
  std::vector<uint8_t> header;
  PutBe32(header, Width);
  PutBe32(header, Height);
  header.insert(header.end(), {static_cast<uint8_t>(Depth), Type, 0, 0, Interlace});
  return header;
}

inline const std::vector<uint8_t> Signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG file of the header, palette, transparency and already filtered image data given.
inline std::vector<uint8_t> PngFile(const std::vector<uint8_t>& HeaderData,
                                    const std::vector<uint8_t>& Filtered,
                                    const std::vector<uint8_t>& Palette = {},
                                    const std::vector<uint8_t>& Transparency = {}) {
  std::vector<uint8_t> out = Signature;
  PutChunk(out, "IHDR", HeaderData);
  if (!Palette.empty()) PutChunk(out, "PLTE", Palette);
  if (!Transparency.empty()) PutChunk(out, "tRNS", Transparency);
  PutChunk(out, "IDAT", StoredZlib(Filtered));
  PutChunk(out, "IEND", {});
  return out;
}

inline std::vector<uint8_t> Png(const TPngSpec& S) {
  return PngFile(Header(S.Width, S.Height, S.Depth, S.Type), FilteredRows(S), S.Palette,
                 S.Transparency);
}

// A well-formed PNG that declares Width by Height 8-bit RGBA pixels and holds an empty zlib
// stream as its only image data.
inline std::vector<uint8_t> PngDeclaring(uint32_t Width, uint32_t Height) {
  std::vector<uint8_t> out = Signature;
  PutChunk(out, "IHDR", Header(Width, Height, 8, Rgba));
  PutChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  PutChunk(out, "IEND", {});
  return out;
}

// A 4 by 3 PNG with an alpha channel: left column opaque red, middle columns half-transparent
// (alpha 128) blue, right column fully transparent.
inline std::vector<uint8_t> TestIconPng() {
  TPngSpec s(4, 3, 8, Rgba, {});
  for (int y = 0; y < 3; ++y) {
    s.Samples.insert(s.Samples.end(), {255, 0, 0, 255});
    s.Samples.insert(s.Samples.end(), {0, 0, 255, 128, 0, 0, 255, 128});
    s.Samples.insert(s.Samples.end(), {0, 0, 0, 0});
  }
  return Png(s);
}

}  // namespace png_test
