// The PNG codec: every kind of PNG decodes to the same premultiplied words, what the encoder
// writes decodes back exactly, and damaged files give the codec's error and nothing worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/Png.h"
#include "tests/platform/graphics/PngBuilder.h"

namespace {

using namespace png_test;

// A straight-alpha pixel as premultiplied TArgbImage holds it.
uint32_t Premultiplied(uint32_t A, uint32_t R, uint32_t G, uint32_t B) {
  auto mul = [&](uint32_t C) { return (C * A + 127) / 255; };
  return (A << 24) | (mul(R) << 16) | (mul(G) << 8) | mul(B);
}
uint32_t Opaque(uint32_t R, uint32_t G, uint32_t B) {
  return Premultiplied(255, R, G, B);
}
uint32_t Level(uint32_t V) {
  return Opaque(V, V, V);
}

struct TColourCase {
  const char* Name;
  TPngSpec Spec;
  std::vector<uint32_t> Expected;
};

std::vector<TColourCase> ColourCases() {
  return {
      {"grey 1-bit",
       {3, 2, 1, Grey, {0, 1, 1, 1, 0, 0}},
       {Level(0), Level(255), Level(255), Level(255), Level(0), Level(0)}},
      {"grey 2-bit", {4, 1, 2, Grey, {0, 1, 2, 3}}, {Level(0), Level(85), Level(170), Level(255)}},
      {"grey 4-bit", {3, 1, 4, Grey, {0, 5, 15}}, {Level(0), Level(85), Level(255)}},
      {"grey 8-bit, Sub filter",
       {3, 2, 8, Grey, {10, 200, 7, 255, 0, 128}, {}, {}, true},
       {Level(10), Level(200), Level(7), Level(255), Level(0), Level(128)}},
      {"grey 16-bit", {2, 1, 16, Grey, {0, 0xFFFF}}, {Level(0), Level(255)}},
      {"grey 8-bit with a transparent value",
       {3, 1, 8, Grey, {7, 8, 7}, {}, {0, 7}},
       {0, Level(8), 0}},
      {"RGB 8-bit, Sub filter",
       {2, 2, 8, Rgb, {1, 2, 3, 250, 128, 0, 0, 0, 0, 255, 255, 255}, {}, {}, true},
       {Opaque(1, 2, 3), Opaque(250, 128, 0), Opaque(0, 0, 0), Opaque(255, 255, 255)}},
      {"RGB 16-bit",
       {2, 1, 16, Rgb, {0xFFFF, 0, 0, 0, 0xFFFF, 0xFFFF}},
       {Opaque(255, 0, 0), Opaque(0, 255, 255)}},
      {"RGB 8-bit with a transparent colour",
       {2, 1, 8, Rgb, {10, 20, 30, 10, 20, 31}, {}, {0, 10, 0, 20, 0, 30}},
       {0, Opaque(10, 20, 31)}},
      {"palette 1-bit",
       {3, 1, 1, Palette, {0, 1, 0}, {255, 0, 0, 0, 0, 255}},
       {Opaque(255, 0, 0), Opaque(0, 0, 255), Opaque(255, 0, 0)}},
      {"palette 2-bit with transparency",
       {4,
        1,
        2,
        Palette,
        {0, 1, 2, 3},
        {10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 100, 50},
        {0, 128}},
       {0, Premultiplied(128, 40, 50, 60), Opaque(70, 80, 90), Opaque(200, 100, 50)}},
      {"palette 4-bit",
       {2, 1, 4, Palette, {1, 0}, {1, 2, 3, 4, 5, 6}},
       {Opaque(4, 5, 6), Opaque(1, 2, 3)}},
      {"palette 8-bit with transparency",
       {2, 2, 8, Palette, {0, 1, 1, 0}, {255, 255, 255, 0, 128, 0}, {64}},
       {Premultiplied(64, 255, 255, 255), Opaque(0, 128, 0), Opaque(0, 128, 0),
        Premultiplied(64, 255, 255, 255)}},
      {"grey and alpha 8-bit",
       {3, 1, 8, GreyAlpha, {200, 128, 255, 255, 9, 0}},
       {Premultiplied(128, 200, 200, 200), Level(255), 0}},
      {"grey and alpha 16-bit",
       {2, 1, 16, GreyAlpha, {0xFFFF, 0xFFFF, 0xFFFF, 0}},
       {Level(255), 0}},
      {"RGBA 8-bit",
       {2, 1, 8, Rgba, {255, 0, 0, 255, 0, 0, 255, 128}},
       {Opaque(255, 0, 0), Premultiplied(128, 0, 0, 255)}},
      {"RGBA 16-bit",
       {2, 1, 16, Rgba, {0, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0}},
       {Opaque(0, 255, 0), 0}},
  };
}

std::string Hex(uint32_t V) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", V);
  return text;
}

void ExpectImage(const TArgbImage& Image, uint32_t Width, uint32_t Height,
                 const std::vector<uint32_t>& Expected) {
  ASSERT_EQ(Image.Width, static_cast<int>(Width));
  ASSERT_EQ(Image.Height, static_cast<int>(Height));
  ASSERT_EQ(Image.Pixels.size(), Expected.size());
  for (size_t i = 0; i < Expected.size(); ++i)
    EXPECT_EQ(Hex(Image.Pixels[i]), Hex(Expected[i])) << "pixel " << i;
}

}  // namespace

TEST(PngCodec, EveryColourTypeAndDepthDecodes) {
  for (const TColourCase& c : ColourCases()) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = Png(c.Spec);
    ExpectImage(DecodePng(file.data(), file.size()), c.Spec.Width, c.Spec.Height, c.Expected);
  }
}

TEST(PngCodec, InterlacedImagesDecode) {
  // 2 by 2 grey, Adam7: pass 1 holds (0,0), pass 6 holds (1,0), pass 7 the second row.
  const std::vector<uint8_t> rows = {0, 10, 0, 20, 0, 30, 40};
  const std::vector<uint8_t> file = PngFile(Header(2, 2, 8, Grey, 1), rows);
  ExpectImage(DecodePng(file.data(), file.size()), 2, 2,
              {Level(10), Level(20), Level(30), Level(40)});
}

TEST(PngCodec, EncodedImagesDecodeToTheSameWordsAsEightBitRgba) {
  TArgbImage image;
  image.Width = 5;
  image.Height = 3;
  // Opaque, transparent and partly covering pixels; premultiplied words have no channel above
  // their alpha.
  for (uint32_t i = 0; i < 15; ++i) {
    const uint32_t a = i % 5 == 0 ? 255 : i % 5 == 1 ? 0 : (i * 17) % 254 + 1;
    image.Pixels.push_back(
        a == 0 ? 0 : Premultiplied(a, (i * 37) & 0xFF, (i * 91) & 0xFF, 255 - ((i * 13) & 0xFF)));
  }
  const std::vector<uint8_t> file = EncodePng(image);
  ASSERT_GT(file.size(), 33u);
  EXPECT_TRUE(std::equal(Signature.begin(), Signature.end(), file.begin()));
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
  EXPECT_EQ(file[24], 8);  // bit depth
  EXPECT_EQ(file[25], 6);  // colour type: RGBA
  ExpectImage(DecodePng(file.data(), file.size()), 5, 3, image.Pixels);

  TArgbImage empty;
  EXPECT_THROW(EncodePng(empty), EInvalidGraphic);
  TArgbImage short_of_pixels = image;
  short_of_pixels.Pixels.pop_back();
  EXPECT_THROW(EncodePng(short_of_pixels), EInvalidGraphic);
}

TEST(PngCodec, DamagedFilesRaiseTheCodecsErrorAndNeverCrash) {
  const std::vector<uint8_t> good = Png(ColourCases()[10].Spec);  // palette with transparency
  auto decode = [](const std::vector<uint8_t>& Bytes) -> std::string {
    try {
      DecodePng(Bytes.data(), Bytes.size());
      return "";
    } catch (const EInvalidGraphic& e) {
      return e.Message();
    }
  };
  ASSERT_EQ(decode(good), "");
  EXPECT_NE(decode({}).find("PNG image is not valid: "), std::string::npos);
  // Cut anywhere before the end chunk (12 bytes); a decoder may take a file cut inside that one
  // once it has all the image data.
  for (size_t n = 0; n < good.size(); ++n) {
    const std::string error = decode(std::vector<uint8_t>(good.begin(), good.begin() + n));
    if (n < good.size() - 12 || !error.empty()) {
      EXPECT_EQ(error.rfind("PNG image is not valid: ", 0), 0u) << n << ": " << error;
    }
  }
  // A stored block whose length check does not match, with a good chunk checksum: the image
  // data itself is bad.
  std::vector<uint8_t> rows = FilteredRows(ColourCases()[3].Spec);
  std::vector<uint8_t> data = StoredZlib(rows);
  data[4] ^= 0xFF;
  std::vector<uint8_t> bad_data = Signature;
  PutChunk(bad_data, "IHDR", Header(3, 2, 8, Grey));
  PutChunk(bad_data, "IDAT", data);
  PutChunk(bad_data, "IEND", {});
  EXPECT_EQ(decode(bad_data).rfind("PNG image is not valid: ", 0), 0u) << decode(bad_data);
  // A header that no decoder takes: bit depth 3, a palette image without a palette.
  for (const std::vector<uint8_t>& header : {Header(2, 1, 3, Grey), Header(2, 1, 8, Palette)}) {
    const std::vector<uint8_t> file = PngFile(header, {0, 0, 0});
    EXPECT_EQ(decode(file).rfind("PNG image is not valid: ", 0), 0u) << decode(file);
  }
  // Any single byte changed: decoded or refused, never more.
  for (size_t i = 8; i < good.size(); ++i) {
    std::vector<uint8_t> changed = good;
    changed[i] ^= 0x21;
    const std::string error = decode(changed);
    EXPECT_TRUE(error.empty() || error.rfind("PNG image is not valid: ", 0) == 0) << error;
  }
}
