// Pictures from files and from the program's resources, and what happens to bad files.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/Resources.h"

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/graphics-test.XXXXXX";
    FPath = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf " + FPath).c_str()); }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

void WriteBytes(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Name, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A 4 by 3 PNG with an alpha channel: left column opaque red, middle columns half-transparent
// blue, right column fully transparent.
void WriteTestPng(const std::string& Name) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
  cairo_t* cr = cairo_create(s);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 0, 0, 1, 3);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0, 0, 1, 128 / 255.0);
  cairo_rectangle(cr, 1, 0, 2, 3);
  cairo_fill(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(s, Name.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
}

}  // namespace

TEST(Bmp, SavedAndLoadedPixelsAreEqual) {
  TempDir dir;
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
  f.resize(54, 0);
  const uint8_t pixels[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  f.insert(f.end(), pixels, pixels + sizeof pixels);
  TBitmap b;
  b.LoadFromBytes(f.data(), f.size());
  EXPECT_EQ(b.Pixel(0, 0), 0x030201u);
  EXPECT_EQ(b.Pixel(1, 0), 0x060504u);
  EXPECT_EQ(b.Pixel(0, 1), 0x090807u);
}

TEST(Bmp, MalformedFilesRaiseAClearErrorAndKeepThePicture) {
  TempDir dir;
  TBitmap good(3, 3);
  good.SaveToFile(dir.File("good.bmp"));
  std::vector<uint8_t> bytes = ReadBytes(dir.File("good.bmp"));

  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 10);
  std::vector<uint8_t> magic = bytes;
  magic[0] = 'X';
  std::vector<uint8_t> depth = bytes;
  depth[28] = 8;
  std::vector<uint8_t> huge = bytes;
  huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F;
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {{cut, "cut short"},
                                                                {magic, "no BMP header"},
                                                                {depth, "8 bits per pixel"},
                                                                {huge, "size"},
                                                                {{}, "no BMP header"}};
  for (const auto& [data, reason] : cases) {
    WriteBytes(dir.File("bad.bmp"), data);
    TBitmap b(2, 2);
    try {
      b.LoadFromFile(dir.File("bad.bmp"));
      ADD_FAILURE() << "no error for " << reason;
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find("Bitmap image is not valid"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(reason), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("bad.bmp"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(b.Width(), 2);
  }
}

TEST(Png, LoadsThroughThePictureAndBlendsByAlpha) {
  RegisterPngFileFormat();
  TempDir dir;
  WriteTestPng(dir.File("icon.PNG"));
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&] { ++changes; };
  picture.LoadFromFile(dir.File("icon.PNG"));
  EXPECT_EQ(changes, 1);
  ASSERT_NE(dynamic_cast<TPngGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 4);
  EXPECT_EQ(picture.Height(), 3);

  TBitmap target(6, 4);
  target.Canvas().Brush().SetColor(clLime);
  target.Canvas().FillRect(Rect(0, 0, 6, 4));
  target.Canvas().Draw(1, 1, *picture.Graphic());
  EXPECT_EQ(target.Pixel(1, 1), 0xFF0000u);  // opaque red
  EXPECT_EQ(target.Pixel(4, 1), 0x00FF00u);  // transparent: the lime under it
  EXPECT_EQ(target.Pixel(0, 0), 0x00FF00u);
  const uint32_t half = target.Pixel(2, 2);  // half blue over lime
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 127, 2);
  EXPECT_EQ(half >> 16, 0u);

  TPicture copy;
  copy.Assign(picture);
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
  TempDir dir;
  WriteTestPng(dir.File("ok.png"));
  std::vector<uint8_t> bytes = ReadBytes(dir.File("ok.png"));
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  std::vector<uint8_t> crc = bytes;
  crc[30] ^= 0x55;  // inside the header chunk
  for (const std::vector<uint8_t>& data : {cut, crc}) {
    WriteBytes(dir.File("bad.png"), data);
    TPicture picture;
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
  EXPECT_THROW(b.LoadFromResourceName("MAINICON"), EInvalidGraphic);  // not a bitmap
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_THROW(LoadGraphicFromBytes(junk, sizeof junk), EInvalidGraphic);
}
