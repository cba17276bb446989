// A line of text (TextLayout.h) laid out and drawn through GDI. The glyphs are drawn white on black
// into a DIB section as a coverage mask, which then blends the font colour onto the target's
// pixels: the clip and the scale are ours, and the pixel words keep their unused byte zero.
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"

namespace {

struct DeleteGdiObject {
  void operator()(HGDIOBJ Object) const { DeleteObject(Object); }
};
struct DeleteDc {
  void operator()(HDC Dc) const { DeleteDC(Dc); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, DeleteGdiObject>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, DeleteGdiObject>;
using DcHandle = std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc>;

// An object selected into a device context for as long as it lives.
class TSelection {
 public:
  TSelection(HDC Dc, HGDIOBJ Object) : FDc(Dc), FOld(SelectObject(Dc, Object)) {}
  ~TSelection() { SelectObject(FDc, FOld); }
  TSelection(const TSelection&) = delete;
  TSelection& operator=(const TSelection&) = delete;

 private:
  HDC FDc;
  HGDIOBJ FOld;
};

// One memory device context for measuring and drawing. Text is drawn on the main thread only.
HDC SharedDc() {
  static const DcHandle dc(CreateCompatibleDC(nullptr));
  return dc.get();
}

// A face and the rest of the font as GDI takes them; Height in device pixels, negative as a
// character height.
struct TFontKey {
  std::wstring Face;
  int Height;
  bool Bold, Italic, Underline, StrikeOut;
  auto Tie() const { return std::tie(Face, Height, Bold, Italic, Underline, StrikeOut); }
  bool operator<(const TFontKey& Other) const { return Tie() < Other.Tie(); }
};

// Fonts stay made for the next text in the same font; the cache is emptied when it grows large
// (a font none of the selected ones uses).
HFONT FontFor(const TFontKey& Key) {
  static std::map<TFontKey, FontHandle> cache;
  if (auto it = cache.find(Key); it != cache.end()) return it->second.get();
  if (cache.size() >= 64) cache.clear();
  LOGFONTW lf{};
  lf.lfHeight = Key.Height;
  lf.lfWeight = Key.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = Key.Italic;
  lf.lfUnderline = Key.Underline;
  lf.lfStrikeOut = Key.StrikeOut;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;  // grey levels, never ClearType's coloured fringes
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  Key.Face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  return cache.emplace(Key, FontHandle(CreateFontIndirectW(&lf))).first->second.get();
}

bool SameTextAscii(const std::string& A, const char* B) {
  const size_t n = std::strlen(B);
  if (A.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != B[i]) return false;
  return true;
}

// The generic family names that forms use, as Windows names its faces.
std::wstring FaceName(const std::string& Name) {
  if (SameTextAscii(Name, "sans") || SameTextAscii(Name, "sans-serif") ||
      SameTextAscii(Name, "sans serif"))
    return L"Tahoma";
  if (SameTextAscii(Name, "serif")) return L"Times New Roman";
  if (SameTextAscii(Name, "monospace")) return L"Courier New";
  return WideText(Name).substr(0, LF_FACESIZE - 1);
}

// Whether the face lacks a glyph for some character of the text. Surrogate pairs and control
// characters are left to the face as it is.
bool LacksGlyphs(const TFontKey& Key, const std::wstring& Text) {
  if (Text.empty()) return false;
  HDC dc = SharedDc();
  TSelection font(dc, FontFor(Key));
  std::wstring glyphs(Text.size(), L'\0');
  if (GetGlyphIndicesW(dc, Text.c_str(), static_cast<int>(Text.size()),
                       reinterpret_cast<WORD*>(glyphs.data()),
                       GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    return false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const wchar_t c = Text[i];
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (glyphs[i] == 0xFFFF) return true;
  }
  return false;
}

// Faces that hold the characters of other scripts, tried in turn when the named face lacks some
// of the text's characters (the window's captions are Chinese).
constexpr const wchar_t* FallbackFaces[] = {L"Microsoft YaHei",    L"SimSun",
                                            L"Microsoft JhengHei", L"MS Gothic",
                                            L"Malgun Gothic",      L"Arial Unicode MS"};

// The text in the font, its size and the advance of each character at scale 1, in canvas
// pixels.
struct TLayout {
  std::wstring Text;
  TFontKey Font;  // at scale 1
  TSize Size;
  std::vector<INT> Advances;
  HFONT At(int Scale) const {
    TFontKey key = Font;
    key.Height *= Scale;
    return FontFor(key);
  }
};

TLayout MakeLayout(const TFont& Font, const std::string& Text) {
  const TFontStyles style = Font.Style();
  TLayout layout{
      WideText(Text),
      {FaceName(Font.Name()), Font.Height(), style.Contains(fsBold), style.Contains(fsItalic),
       style.Contains(fsUnderline), style.Contains(fsStrikeOut)},
      {},
      {}};
  if (LacksGlyphs(layout.Font, layout.Text)) {
    for (const wchar_t* face : FallbackFaces) {
      TFontKey fallback = layout.Font;
      fallback.Face = face;
      if (!LacksGlyphs(fallback, layout.Text)) {
        layout.Font = fallback;
        break;
      }
    }
  }
  HDC dc = SharedDc();
  TSelection font(dc, layout.At(1));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE extent{};
  if (!layout.Text.empty()) {
    // Where each character ends, from the start of the text.
    const int length = static_cast<int>(layout.Text.size());
    std::vector<INT> ends(layout.Text.size());
    GetTextExtentExPointW(dc, layout.Text.c_str(), length, 0, nullptr, ends.data(), &extent);
    layout.Advances.resize(ends.size());
    for (size_t i = 0; i < ends.size(); ++i) layout.Advances[i] = ends[i] - (i ? ends[i - 1] : 0);
  }
  layout.Size = {extent.cx, metrics.tmHeight};
  return layout;
}

// Draws the layout with its top-left corner at Where, clipped to Clip (both in surface pixels,
// Scale x Scale pixels of the bitmap each). The layout keeps its metrics at every scale; the
// glyphs are drawn at the bitmap's resolution, in a font Scale times as high.
void Render(TBitmap& Target, int Scale, TPoint Where, const TRect& Clip, const TLayout& Layout,
            TColor Color) {
  if (Layout.Text.empty()) return;
  // Ink may reach a little past the logical box (italics, underline).
  const TSize size = Layout.Size;
  const TRect area =
      IntersectRect(Clip, Bounds(Where.X, Where.Y, size.cx, size.cy).Inflate(size.cy, size.cy));
  if (area.IsEmpty()) return;
  const TRect device{area.Left * Scale, area.Top * Scale, area.Right * Scale, area.Bottom * Scale};
  const int width = device.Width(), height = device.Height();

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = SharedDc();
  void* bits = nullptr;
  const BitmapHandle mask(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!mask || bits == nullptr) return;
  auto* coverage = static_cast<uint32_t*>(bits);
  std::memset(coverage, 0, static_cast<size_t>(width) * height * 4);
  {
    TSelection bitmap(dc, mask.get());
    TSelection font(dc, Layout.At(Scale));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    SetTextColor(dc, 0x00FFFFFF);
    // Each character where scale 1 puts it, so that the text keeps its layout at every scale.
    std::vector<INT> advances = Layout.Advances;
    for (INT& a : advances) a *= Scale;
    ExtTextOutW(dc, Where.X * Scale - device.Left, Where.Y * Scale - device.Top, 0, nullptr,
                Layout.Text.c_str(), static_cast<UINT>(Layout.Text.size()), advances.data());
    GdiFlush();
  }

  const uint32_t ink = ColorToPixel(Color);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = Target.ScanLine(device.Top + y) + device.Left;
    const uint32_t* cover = coverage + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // Grey antialiasing gives equal channels; the strongest one is the coverage all the same.
      const uint32_t c = cover[x];
      const uint32_t a = std::max({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
      if (a == 0) continue;
      const uint32_t under = row[x];
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t d = (under >> shift) & 0xFF, s = (ink >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
      }
      row[x] = out;
    }
  }
}

}  // namespace

struct TTextLayout::TSystemLayout {
  TLayout Layout;
};

TTextLayout::TTextLayout(const TFont& Font, const std::string& Text)
    : F(std::make_unique<TSystemLayout>(TSystemLayout{MakeLayout(Font, Text)})) {}
TTextLayout::~TTextLayout() = default;

TSize TTextLayout::Size() const {
  return F->Layout.Size;
}

void TTextLayout::Render(TBitmap& Target, int Scale, TPoint Where, const TRect& Clip,
                         TColor Color) const {
  ::Render(Target, Scale, Where, Clip, F->Layout, Color);
}
