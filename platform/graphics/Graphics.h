// Colours, pens, brushes, fonts, bitmaps and the canvas that draws on them.
//
// Pixel rules (what the controls' drawing is tested against):
// - Pixels are 32-bit words 0x00RRGGBB (blue, green, red, unused in memory order), rows Width
//   words apart: a bitmap's pixels can serve as a cairo RGB24 surface.
// - Lines exclude their end point; rectangles, fills and ellipses exclude their right and bottom
//   edge. Everything is clipped to the canvas's clip rectangle.
// - Text is drawn by the system's text engine (Pango on Linux, GDI on Windows) on the same
//   pixels, antialiased in greys. All drawing happens on the main thread.
// - A canvas on a scaled surface (a window on a high-density screen) keeps these rules in its
//   own coordinates: each of its pixels covers Scale x Scale device pixels, so lines and bevels
//   stay whole device pixels and pictures are scaled once, by repeating their pixels. Text is the
//   exception: it is laid out in canvas pixels, as at scale 1, and drawn at device resolution.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Types.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/SysUtils.h"

// 0x00BBGGRR for a plain colour; 0xFF0000nn for system colour nn, resolved by ColorToRGB.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

constexpr TColor RGB(uint8_t R, uint8_t G, uint8_t B) {
  return TColor{R} | (TColor{G} << 8) | (TColor{B} << 16);
}
constexpr uint8_t GetRValue(TColor C) {
  return C & 0xFF;
}
constexpr uint8_t GetGValue(TColor C) {
  return (C >> 8) & 0xFF;
}
constexpr uint8_t GetBValue(TColor C) {
  return (C >> 16) & 0xFF;
}

// A system colour becomes its RGB value from the fixed table; any other value is returned as is.
// A system colour number outside the table resolves to black.
TColor ColorToRGB(TColor Color);

// The colours that have names (clBlack..clWhite, clNone, clDefault and the system colours), as
// stored forms write them; the lookup ignores case.
std::optional<TColor> IdentToColor(const std::string& Ident);
std::optional<std::string> ColorToIdent(TColor Color);

// Between a colour (resolved first) and a pixel word.
inline uint32_t ColorToPixel(TColor Color) {
  const TColor c = ColorToRGB(Color);
  return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}
constexpr TColor PixelToColor(uint32_t Pixel) {
  return RGB((Pixel >> 16) & 0xFF, (Pixel >> 8) & 0xFF, Pixel & 0xFF);
}

// A picture that cannot be read or a format that is not known.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// A pen, brush or font that tells its owner when it changes.
class TGraphicsObject {
 public:
  std::function<void()> OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange();
  }
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };

// How a pen's colour combines with the pixel under it (the raster operations of line drawing).
enum TPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

class TPen : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  int Width() const { return FWidth; }
  void SetWidth(int Value);  // values below 1 are taken as 1
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode Value);
  void Assign(const TPen& Source);

 private:
  TColor FColor = clBlack;
  TPenStyle FStyle = psSolid;
  int FWidth = 1;
  TPenMode FMode = pmCopy;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  void Assign(const TBrush& Source);

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// A font by family name and size in points; the screen has 96 pixels per inch. The default
// family "Sans" is the system's plain sans-serif face (fontconfig's on Linux, Tahoma on
// Windows), with fallback fonts for the scripts a face lacks.
class TFont : public TGraphicsObject {
 public:
  static constexpr int PixelsPerInch = 96;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Height in pixels, negative as a character height: -Size * 96 / 72.
  int Height() const;
  void SetHeight(int Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  void Assign(const TFont& Source);
  bool operator==(const TFont& Other) const;

 private:
  std::string FName = "Sans";
  int FSize = 8;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
};

class TCanvas;

// Pixels with an alpha channel: premultiplied 0xAARRGGBB words, Width per row (the layout of a
// cairo ARGB32 surface).
struct TArgbImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
};

// The most pixels a picture read from bytes may declare (256 MB of 32-bit pixels). A larger
// declared size is refused before anything is allocated for it.
constexpr uint64_t MaxPicturePixels = uint64_t{64} << 20;

// A picture of some format that can draw itself on a canvas.
class TGraphic {
 public:
  TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;
  virtual ~TGraphic() = default;

  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }

  // When set, the transparent parts of the picture (a bitmap's transparent colour, a PNG's
  // alpha) leave the canvas under them as it was.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);

  // Draws the whole picture with its top-left corner at (X, Y) of the canvas.
  virtual void Draw(TCanvas& Canvas, int X, int Y) const = 0;
  // The picture as Draw puts it on a canvas: what it leaves as it was has alpha 0, what it
  // covers alpha 255, and what it blends the alpha in between. Drawing the result with
  // TCanvas::DrawAlpha gives the same pixels as Draw.
  virtual TArgbImage AlphaImage() const = 0;

  // Replaces the picture by the one encoded in the bytes; raises EInvalidGraphic with the reason
  // when they are not a valid picture of this format, or declare more than MaxPicturePixels, and
  // then keeps the old picture.
  virtual void LoadFromBytes(const uint8_t* Data, size_t Size) = 0;
  void LoadFromStream(TStream& Stream);  // the rest of the stream
  void LoadFromFile(const std::string& FileName);

  std::function<void()> OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange();
  }
  bool FTransparent = false;
};

// Reads a whole stream from its position.
std::vector<uint8_t> ReadRemaining(TStream& Stream);

// A picture held as pixels in memory (see the pixel rules at the top).
//
// A change of size makes a new picture: the pixels are white afterwards, nothing is kept.
// Setting the size it already has changes nothing.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int AWidth, int AHeight);
  ~TBitmap() override;

  std::unique_ptr<TGraphic> Clone() const override;
  void Assign(const TBitmap& Source);  // pixels, size and transparency; not the canvas's tools

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void SetWidth(int Value) { SetSize(Value, FHeight); }
  void SetHeight(int Value) { SetSize(FWidth, Value); }
  void SetSize(int AWidth, int AHeight);  // negative sizes are taken as 0

  TCanvas& Canvas();

  uint32_t* ScanLine(int Row) { return FPixels.data() + static_cast<size_t>(Row) * FWidth; }
  const uint32_t* ScanLine(int Row) const {
    return FPixels.data() + static_cast<size_t>(Row) * FWidth;
  }
  uint32_t* PixelData() { return FPixels.data(); }
  int Stride() const { return FWidth * 4; }  // bytes per row
  uint32_t Pixel(int X, int Y) const { return ScanLine(Y)[X]; }

  // The colour that transparent drawing leaves out: the one set, or else the bottom-left pixel.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor Value);  // clDefault: back to the bottom-left pixel

  void Draw(TCanvas& Canvas, int X, int Y) const override;
  // Opaque, but for the pixels of the transparent colour while Transparent is set.
  TArgbImage AlphaImage() const override;

  // BMP: uncompressed 24- and 32-bit files, bottom-up or top-down.
  void LoadFromBytes(const uint8_t* Data, size_t Size) override;
  void SaveToStream(TStream& Stream) const;  // 24-bit BMP
  void SaveToFile(const std::string& FileName) const;
  // A bitmap resource compiled into the program (see Resources.h).
  void LoadFromResourceName(const std::string& Name);

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint32_t> FPixels;
  TColor FTransparentColor = clDefault;
  std::unique_ptr<TCanvas> FCanvas;
};

// Drawing on pixels: a bitmap's own, or a control's part of its window's framebuffer.
//
// Coordinates are the canvas's own; a canvas maps them onto its target with an origin and clips
// to its clip rectangle. Pen, brush and font are the canvas's tools; Font changes take effect
// at the next text call.
class TCanvas {
 public:
  TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  virtual ~TCanvas();

  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }
  void SetFont(const TFont& Value) { FFont.Assign(Value); }
  void SetPen(const TPen& Value) { FPen.Assign(Value); }
  void SetBrush(const TBrush& Value) { FBrush.Assign(Value); }

  TPoint PenPos() const { return FPenPos; }
  void MoveTo(int X, int Y);
  // A line in the pen from the pen position to (X, Y), which is not drawn; the pen moves there.
  void LineTo(int X, int Y);

  // The outline in the pen on the border of (X1, Y1, X2, Y2), the inside in the brush (unless
  // the brush is clear). With a clear pen only the inside is filled: (X1, Y1, X2 - 1, Y2 - 1).
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  // The rectangle in the brush, whatever the pen; a clear brush draws nothing.
  void FillRect(const TRect& R);
  // The ellipse inscribed in (X1, Y1, X2, Y2): inside in the brush, outline in the pen.
  // A pixel belongs to it when its centre lies inside the ellipse; with a clear pen the box is
  // one pixel smaller at the right and bottom, as for Rectangle.
  void Ellipse(int X1, int Y1, int X2, int Y2);

  // The graphic with its top-left corner at (X, Y).
  void Draw(int X, int Y, const TGraphic& Graphic);
  // The part Source of the bitmap (an empty Source: all of it; cut to the bitmap) at (X, Y),
  // leaving out the source pixels whose RGB is Transparent. The bitmap is not changed.
  void DrawTransparent(int X, int Y, const TBitmap& Bitmap, TRect Source, TColor Transparent);
  // A picture with an alpha channel (premultiplied 0xAARRGGBB words, Width per row) blended
  // over the canvas with its top-left corner at (X, Y).
  void DrawAlpha(int X, int Y, int Width, int Height, const uint32_t* Pixels);
  // Copies Source of the other canvas into Dest of this one, scaled (nearest pixel) when the
  // sizes differ. The source may be this canvas.
  void CopyRect(const TRect& Dest, TCanvas& SourceCanvas, const TRect& Source);
  // The dotted frame on the border of R, drawn by inverting every other pixel (the pixels whose
  // canvas x + y is even): drawing it twice restores the pixels.
  void DrawFocusRect(const TRect& R);

  // Text with its top-left corner at (X, Y) in the font; its box is filled with the brush first
  // unless the brush is clear.
  void TextOut(int X, int Y, const std::string& Text);
  int TextWidth(const std::string& Text);
  int TextHeight(const std::string& Text);
  TSize TextExtent(const std::string& Text);
  // One line of text centred in R: left at R.Left + (R.Width() - TextWidth) div 2, top at
  // R.Top + (R.Height() - TextHeight) div 2, clipped to R. Never fills a background.
  void DrawTextCentred(const TRect& R, const std::string& Text);

  // The colour at a point (on a scaled surface: of the first device pixel it covers); clNone
  // outside the clip rectangle.
  TColor Pixels(int X, int Y);
  void SetPixel(int X, int Y, TColor Color);

  // The clip rectangle in canvas coordinates.
  TRect ClipRect();

 protected:
  // Where drawing lands: Bitmap's pixels, canvas point (0, 0) at Origin, limited to Clip. Origin
  // and Clip are in surface pixels, each Scale x Scale pixels of the bitmap (Scale >= 1); Clip
  // scaled lies within the bitmap. A null Bitmap draws nothing.
  struct TSurface {
    TBitmap* Bitmap = nullptr;
    TPoint Origin;
    TRect Clip;
    int Scale = 1;
  };
  virtual TSurface Surface() = 0;
  // Called after drawing with the changed rectangle in bitmap coordinates.
  virtual void Changed(const TRect& /*Area*/) {}

 private:
  class TPainter;
  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  TPoint FPenPos;
};

// A picture of any registered format, owning its graphic.
class TPicture {
 public:
  TPicture() = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // Null when the picture is empty.
  TGraphic* Graphic() const { return FGraphic.get(); }
  // A copy of the graphic, or empty for null.
  void SetGraphic(const TGraphic* Value);
  // The picture as a bitmap; a picture holding another format is replaced by an empty bitmap.
  TBitmap& Bitmap();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }
  void Assign(const TPicture& Source);

  // By the file's extension among the registered formats. Raises EInvalidGraphic for an unknown
  // extension or a file that is not a valid picture; the picture is then unchanged.
  void LoadFromFile(const std::string& FileName);

  // Called whenever the picture or its graphic changes.
  std::function<void()> OnChange;

  // The picture as stored forms hold it: the graphic's class name as a short string, then its
  // data ("TBitmap": a 32-bit little-endian length and a BMP file; "TPngGraphic": a PNG file).
  // Empty for an empty picture. Raises EWriteError for a graphic with no stored form.
  std::string Data() const;
  // Raises EReadError for an unknown class or invalid data; the picture is then unchanged.
  void SetData(const std::string& Value);

  struct TFileFormat {
    std::string Extension;  // without the dot, compared without regard to case
    std::string Description;
    std::function<std::unique_ptr<TGraphic>()> Create;
  };
  // A later registration of the same extension replaces the earlier one. "bmp" is built in.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 std::function<std::unique_ptr<TGraphic>()> Create);
  static std::vector<TFileFormat> FileFormats();

 private:
  void TakeGraphic(std::unique_ptr<TGraphic> Graphic);
  void Changed() {
    if (OnChange) OnChange();
  }
  std::unique_ptr<TGraphic> FGraphic;
};

// A graphic of whatever format the bytes hold (BMP or PNG, by their signature).
std::unique_ptr<TGraphic> LoadGraphicFromBytes(const uint8_t* Data, size_t Size);

// A bitmap property as stored forms hold it: the data a picture stores after its class name
// "TBitmap" (a 32-bit little-endian length and a BMP file). Empty for a bitmap without pixels.
std::string BitmapData(const TBitmap& Bitmap);
// The bitmap that BitmapData gave, or null for empty data. Raises EReadError for data that is
// cut short or not a BMP file.
std::unique_ptr<TBitmap> BitmapFromData(const std::string& Data);
