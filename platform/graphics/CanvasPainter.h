// Inside the canvas: how one primitive reaches its pixels. Not for use outside the graphics unit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace graphics_detail {

constexpr uint32_t RgbMask = 0xFFFFFF;

inline uint32_t Combine(TPenMode Mode, uint32_t Pen, uint32_t Dest) {
  switch (Mode) {
    case pmBlack:
      return 0;
    case pmWhite:
      return RgbMask;
    case pmNop:
      return Dest;
    case pmNot:
      return ~Dest & RgbMask;
    case pmCopy:
      return Pen;
    case pmNotCopy:
      return ~Pen & RgbMask;
    case pmMergePenNot:
      return (Pen | ~Dest) & RgbMask;
    case pmMaskPenNot:
      return Pen & ~Dest & RgbMask;
    case pmMergeNotPen:
      return (~Pen | Dest) & RgbMask;
    case pmMaskNotPen:
      return ~Pen & Dest & RgbMask;
    case pmMerge:
      return Pen | Dest;
    case pmNotMerge:
      return ~(Pen | Dest) & RgbMask;
    case pmMask:
      return Pen & Dest;
    case pmNotMask:
      return ~(Pen & Dest) & RgbMask;
    case pmXor:
      return Pen ^ Dest;
    case pmNotXor:
      return ~(Pen ^ Dest) & RgbMask;
  }
  return Pen;
}

}  // namespace graphics_detail

// The drawing of one primitive: the surface resolved once, pixels written through the clip. On
// a scaled surface each canvas pixel is a block of Scale x Scale pixels of the target bitmap.
class TCanvas::TPainter {
 public:
  explicit TPainter(TCanvas& Canvas) : FCanvas(Canvas), FSurface(Canvas.Surface()) {
    FSurface.Scale = std::max(FSurface.Scale, 1);
  }
  ~TPainter() {
    const TRect changed = IntersectRect(FTouched, FSurface.Clip);
    if (!changed.IsEmpty()) FCanvas.Changed(changed);
  }
  TPainter(const TPainter&) = delete;
  TPainter& operator=(const TPainter&) = delete;

  bool Ready() const { return FSurface.Bitmap != nullptr && !FSurface.Clip.IsEmpty(); }
  TPoint Origin() const { return FSurface.Origin; }
  TBitmap* Target() const { return FSurface.Bitmap; }
  const TRect& Clip() const { return FSurface.Clip; }
  int Scale() const { return FSurface.Scale; }
  // The clip rectangle in canvas coordinates: loops over a primitive's pixels cut their ranges
  // to it first, so that a huge or far-off primitive costs only its visible part.
  TRect CanvasClip() const { return FSurface.Clip.Offset(-FSurface.Origin.X, -FSurface.Origin.Y); }

  // Canvas coordinates, any int; Mode decides how the colour meets the pixel.
  void Plot(int X, int Y, uint32_t Pixel, TPenMode Mode) {
    Each(X, Y, [&](uint32_t Dest) { return graphics_detail::Combine(Mode, Pixel, Dest); });
  }
  // Calls Blend(device pixel) for each pixel of the target that canvas pixel (X, Y) covers,
  // inside the clip; Blend returns the new pixel.
  template <typename F>
  void Each(int X, int Y, F&& Blend) {
    const int64_t x = int64_t{X} + FSurface.Origin.X, y = int64_t{Y} + FSurface.Origin.Y;
    const TRect& c = FSurface.Clip;
    if (x < c.Left || x >= c.Right || y < c.Top || y >= c.Bottom) return;
    const int s = FSurface.Scale;
    for (int j = 0; j < s; ++j) {
      uint32_t* row = DeviceRow(x, y, j);
      for (int i = 0; i < s; ++i) row[i] = Blend(row[i] & graphics_detail::RgbMask);
    }
  }
  // Copies Count canvas pixels to row Y from X on, all inside the clip, from From, leaving the
  // target as it is where Keep(source pixel) holds. Whole rows at a time: the level bar and the
  // window's buffers go through here many times a second.
  template <typename F>
  void CopySpan(int X, int Y, const uint32_t* From, int Count, F&& Keep) {
    const int s = FSurface.Scale;
    const int64_t x = int64_t{X} + FSurface.Origin.X, y = int64_t{Y} + FSurface.Origin.Y;
    for (int j = 0; j < s; ++j) {
      uint32_t* row = DeviceRow(x, y, j);
      for (int k = 0; k < Count; ++k) {
        const uint32_t pixel = From[k] & graphics_detail::RgbMask;
        if (Keep(pixel)) continue;
        std::fill_n(row + static_cast<int64_t>(k) * s, s, pixel);
      }
    }
  }
  // The pixels X1 <= x < X2 of row Y.
  void Span(int X1, int X2, int Y, uint32_t Pixel, TPenMode Mode) {
    const TRect c = CanvasClip();
    const int from = std::max(X1, c.Left), to = std::min(X2, c.Right);
    if (Y < c.Top || Y >= c.Bottom || from >= to) return;
    const int s = FSurface.Scale;
    const int64_t x = int64_t{from} + FSurface.Origin.X, y = int64_t{Y} + FSurface.Origin.Y;
    const int64_t count = (int64_t{to} - from) * s;
    for (int j = 0; j < s; ++j) {
      uint32_t* row = DeviceRow(x, y, j);
      for (int64_t i = 0; i < count; ++i)
        row[i] = graphics_detail::Combine(Mode, Pixel, row[i] & graphics_detail::RgbMask);
    }
  }
  // Records a changed area (canvas coordinates, any int).
  void Touch(const TRect& CanvasRect) {
    const TRect visible = IntersectRect(CanvasRect, CanvasClip());
    FTouched = UnionRect(FTouched, visible.Offset(FSurface.Origin.X, FSurface.Origin.Y));
  }

 private:
  // The target's pixels from surface pixel (X, Y) on, in its J-th row of device pixels.
  uint32_t* DeviceRow(int64_t X, int64_t Y, int J) const {
    const int s = FSurface.Scale;
    return FSurface.Bitmap->ScanLine(static_cast<int>(Y) * s + J) + X * s;
  }

  TCanvas& FCanvas;
  TSurface FSurface;
  TRect FTouched;
};
