// Pictures from files and from the program's resources, and what happens to bad files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/Resources.h"
#include "tests/platform/graphics/PngBuilder.h"
#include "tests/support/TestFiles.h"

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
// After windows.h: the process memory counters.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

using png_test::PngDeclaring;

void WriteTestPng(const std::string& Name) {
  WriteBytes(Name, png_test::TestIconPng());
}

// A BMP header of Width by Height 24-bit pixels followed by Data bytes of pixels.
std::vector<uint8_t> BmpDeclaring(int32_t Width, int32_t Height, size_t Data) {
  // 54 bytes of zeros are the 14-byte file header plus the 40-byte info header; the Data pixel
  // bytes follow and are left zero, and fields not set below, such as compression, stay 0.
  std::vector<uint8_t> out(54 + Data, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // Writes v little-endian, lowest byte first, as BMP header fields are stored.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  // Fixed header offsets: pixels start at 54, the info header is 40 bytes long, then width at 18
  // and height at 22.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(Width));
  put32(22, static_cast<uint32_t>(Height));
  // One plane at offset 26, 24 bits per pixel at offset 28.
  out[26] = 1, out[28] = 24;
  return out;
}

// The most memory the process has had in its pages, in kilobytes.
long PeakRssKb() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  // The call reads cb to learn the size of the structure it may fill.
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is already in kilobytes, so it needs no conversion.
  return usage.ru_maxrss;
#endif
}

}  // namespace

TEST(Pictures, OversizedPicturesAreRefusedBeforeTheirPixelsAreMade) {
  const long peak_before = PeakRssKb();
  struct Case {
    std::vector<uint8_t> Data;
    const char* Reason;
  } cases[] = {
      {PngDeclaring(32768, 32768), "32768 by 32768 pixels is more than a picture may have"},
      {PngDeclaring(8193, 8193), "8193 by 8193 pixels is more than a picture may have"},
      // At the budget, but far more pixels than 65 bytes of image data can hold.
      {PngDeclaring(8192, 8192), "the image data is cut short"},
      {PngDeclaring(20000, 40), "the image data is cut short"},
      {BmpDeclaring(10000, 10000, 0), "10000 by 10000 pixels is more than"},
      {BmpDeclaring(10000, -10000, 0), "10000 by 10000 pixels is more than"},
      {BmpDeclaring(8192, 8192, 0), "the pixel data is cut short"},
  };
  // The 32768 by 32768 PNG is only a 65-byte file, so refusing it can only come from the header.
  ASSERT_EQ(cases[0].Data.size(), 65u);
  for (const Case& c : cases) {
    // Names the case in any failure inside the loop.
    SCOPED_TRACE(c.Reason);
    try {
      LoadGraphicFromBytes(c.Data.data(), c.Data.size());
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.Reason), std::string::npos) << e.Message();
    }
  }
  // No pixels were made for any of them.
  EXPECT_LT(PeakRssKb() - peak_before, 32L * 1024);
}

TEST(Bmp, SavedAndLoadedPixelsAreEqual) {
  TTempFolder dir("graphics-test");
  // 5 pixels of 3 bytes give 15 bytes, which BMP rows pad to 16.
  TBitmap b(5, 3);  // 15-byte rows need padding
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.ScanLine(y)[x] = static_cast<uint32_t>(0x10203 * (x + 1) + y);
  b.SaveToFile(dir.File("a.bmp"));
  TBitmap loaded;
  loaded.LoadFromFile(dir.File("a.bmp"));
  ASSERT_EQ(loaded.Width(), 5);
  ASSERT_EQ(loaded.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(loaded.Pixel(x, y), b.Pixel(x, y));
}

TEST(Bmp, TopDownAnd32BitFilesLoad) {
  // 2 by 2, 32 bits, top-down: rows in file order.
  std::vector<uint8_t> f = {'B', 'M', 70, 0, 0, 0, 0, 0,    0,    0,    54,   0, 0, 0,  40,
                            0,   0,   0,  2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 32, 0};
  // Zero-fills the rest of the 54-byte header. The bytes above give file size 70 (54 + 16), height
  // 0xFFFFFFFE = -2 (top-down), 1 plane and 32 bits per pixel.
  f.resize(54, 0);
  const uint8_t pixels[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  f.insert(f.end(), pixels, pixels + sizeof pixels);
  TBitmap b;
  b.LoadFromBytes(f.data(), f.size());
  // File bytes are blue, green, red, unused, so 1,2,3 read as 0x030201.
  EXPECT_EQ(b.Pixel(0, 0), 0x030201u);
  EXPECT_EQ(b.Pixel(1, 0), 0x060504u);
  // In a top-down file the third word starts the second row.
  EXPECT_EQ(b.Pixel(0, 1), 0x090807u);
}

TEST(Bmp, MalformedFilesRaiseAClearErrorAndKeepThePicture) {
  TTempFolder dir("graphics-test");
  TBitmap good(3, 3);
  good.SaveToFile(dir.File("good.bmp"));
  std::vector<uint8_t> bytes = ReadBytes(dir.File("good.bmp"));

  // Drops the last 10 pixel bytes of the 3 by 3 image.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 10);
  std::vector<uint8_t> magic = bytes;
  magic[0] = 'X';
  std::vector<uint8_t> depth = bytes;
  // Offset 28 is bits per pixel; 8 is a depth the loader refuses.
  depth[28] = 8;
  std::vector<uint8_t> huge = bytes;
  // Sets width, at offset 18, to 0x7FFFFFFF.
  huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F;
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {{cut, "cut short"},
                                                                {magic, "no BMP header"},
                                                                {depth, "8 bits per pixel"},
                                                                {huge, "size"},
                                                                {{}, "no BMP header"}};
  for (const auto& [data, reason] : cases) {
    WriteBytes(dir.File("bad.bmp"), data);
    // Starts at 2 by 2, so the check after the loop shows a failed load left the bitmap as it was.
    TBitmap b(2, 2);
    try {
      b.LoadFromFile(dir.File("bad.bmp"));
      ADD_FAILURE() << "no error for " << reason;
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find("Bitmap image is not valid"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(reason), std::string::npos) << e.Message();
      // The message must also name the file.
      EXPECT_NE(e.Message().find("bad.bmp"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(b.Width(), 2);
  }
}

TEST(Png, LoadsThroughThePictureAndBlendsByAlpha) {
  RegisterPngFileFormat();
  TTempFolder dir("graphics-test");
  // An upper-case extension still selects the PNG graphic, as the dynamic_cast below checks.
  WriteTestPng(dir.File("icon.PNG"));
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&] { ++changes; };
  picture.LoadFromFile(dir.File("icon.PNG"));
  // One load raises OnChange exactly once.
  EXPECT_EQ(changes, 1);
  ASSERT_NE(dynamic_cast<TPngGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 4);
  EXPECT_EQ(picture.Height(), 3);

  TBitmap target(6, 4);
  target.Canvas().Brush().SetColor(clLime);
  target.Canvas().FillRect(Rect(0, 0, 6, 4));
  // Drawn at (1,1), so icon pixel (x,y) lands on target (x+1,y+1).
  target.Canvas().Draw(1, 1, *picture.Graphic());
  EXPECT_EQ(target.Pixel(1, 1), 0xFF0000u);  // opaque red
  EXPECT_EQ(target.Pixel(4, 1), 0x00FF00u);  // transparent: the lime under it
  EXPECT_EQ(target.Pixel(0, 0), 0x00FF00u);
  const uint32_t half = target.Pixel(2, 2);  // half blue over lime
  // Half alpha over lime: blue about 255*0.5 ≈ 128, green about 255*(1-0.5) ≈ 127, red 0.
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 127, 2);
  EXPECT_EQ(half >> 16, 0u);

  TPicture copy;
  copy.Assign(picture);
  // Clearing the source afterwards shows the copy keeps its own size.
  picture.SetGraphic(nullptr);
  EXPECT_EQ(picture.Graphic(), nullptr);
  EXPECT_EQ(copy.Width(), 4);

  bool registered = false;
  for (const TPicture::TFileFormat& f : TPicture::FileFormats())
    if (f.Extension == "PNG" && f.Description == "Portable Network Graphics") registered = true;
  EXPECT_TRUE(registered);
}

TEST(Png, MalformedFilesRaiseAClearError) {
  RegisterPngFileFormat();
  TTempFolder dir("graphics-test");
  WriteTestPng(dir.File("ok.png"));
  std::vector<uint8_t> bytes = ReadBytes(dir.File("ok.png"));
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  std::vector<uint8_t> crc = bytes;
  // PNG bytes 29 to 32 hold the header chunk's checksum, which this breaks.
  crc[30] ^= 0x55;  // inside the header chunk
  for (const std::vector<uint8_t>& data : {cut, crc}) {
    WriteBytes(dir.File("bad.png"), data);
    TPicture picture;
    // A good picture first, so a refused file can be seen to leave it unchanged.
    picture.LoadFromFile(dir.File("ok.png"));
    try {
      picture.LoadFromFile(dir.File("bad.png"));
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find("PNG image is not valid"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(picture.Width(), 4);  // unchanged
  }
  TPicture picture;
  // ok.gif does not exist, yet the error is EInvalidGraphic, so an unknown extension is refused
  // before any file is opened.
  EXPECT_THROW(picture.LoadFromFile(dir.File("ok.gif")), EInvalidGraphic);
  EXPECT_THROW(picture.LoadFromFile(dir.File("missing.png")), EFCreateError);
}

TEST(Resources, SliderImagesCursorAndIconAreCompiledIn) {
  struct Case {
    const char* name;
    int width, height;
  } bitmaps[] = {{"W95_HTB", 22, 22}, {"W95_HRL", 10, 10}, {"W95_VTB", 44, 11}, {"W95_VRL", 8, 10}};
  for (const Case& c : bitmaps) {
    TBitmap b;
    b.LoadFromResourceName(c.name);
    EXPECT_EQ(b.Width(), c.width) << c.name;
    EXPECT_EQ(b.Height(), c.height) << c.name;
    bool olive = false;  // the background that the slider leaves out
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) olive |= PixelToColor(b.Pixel(x, y)) == clOlive;
    EXPECT_TRUE(olive) << c.name;
  }
  ASSERT_TRUE(FindResource("ad_hand"));  // names ignore case
  const TResource icon = ResourceData("MAINICON");
  // The loader picks the PNG decoder from the bytes, as no file name is given.
  std::unique_ptr<TGraphic> g = LoadGraphicFromBytes(icon.Data, icon.Size);
  EXPECT_NE(dynamic_cast<TPngGraphic*>(g.get()), nullptr);
  EXPECT_EQ(g->Width(), 32);

  TBitmap b;
  try {
    b.LoadFromResourceName("NO_SUCH");
    ADD_FAILURE();
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource NO_SUCH not found");
  }
  // MAINICON holds PNG data, which TBitmap refuses.
  EXPECT_THROW(b.LoadFromResourceName("MAINICON"), EInvalidGraphic);  // not a bitmap
  const uint8_t junk[] = {1, 2, 3};
  // Three bytes match no format's header.
  EXPECT_THROW(LoadGraphicFromBytes(junk, sizeof junk), EInvalidGraphic);
}
