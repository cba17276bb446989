// One line of text laid out in a font by the system's text engine: Pango and cairo on Linux
// (linux/Text.cpp), GDI on Windows (windows/Text.cpp). The canvas's text calls (Text.cpp) are
// written once over it. Text is laid out and drawn on the main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"

class TTextLayout {
 public:
  TTextLayout(const TFont& Font, const std::string& Text);
  ~TTextLayout();
  TTextLayout(const TTextLayout&) = delete;
  TTextLayout& operator=(const TTextLayout&) = delete;

  // The logical box of the line, in pixels at scale 1.
  TSize Size() const;
  // Draws the line in Color with its top-left corner at Where, clipped to Clip (both in surface
  // pixels, Scale x Scale pixels of the bitmap each). The layout keeps its scale-1 metrics; the
  // glyphs are drawn at the bitmap's resolution. The pixel words keep their unused byte zero.
  void Render(TBitmap& Target, int Scale, TPoint Where, const TRect& Clip, TColor Color) const;

 private:
  struct TSystemLayout;
  std::unique_ptr<TSystemLayout> F;
};
