// The canvas's text calls, over the system's layout of a line (TextLayout.h).
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/graphics/CanvasPainter.h"
#include "platform/graphics/TextLayout.h"

namespace {

// The lines laid out last, newest first. A control measures its text and then draws it, and a
// readout draws the same text at every repaint until it changes: most lines are laid out once.
// The layout does not depend on the font's colour, which is given when it is drawn. Text is laid
// out on the main thread only, so the cache is that thread's.
constexpr size_t LayoutCacheSize = 8;

struct TCachedLayout {
  std::string FontName;
  int FontHeight = 0;
  TFontStyles FontStyle;
  std::string Text;
  std::shared_ptr<const TTextLayout> Layout;

  bool Matches(const TFont& Font, const std::string& AText) const {
    return FontHeight == Font.Height() && FontStyle == Font.Style() && FontName == Font.Name() &&
           Text == AText;
  }
};

std::shared_ptr<const TTextLayout> LaidOut(const TFont& Font, const std::string& Text) {
  static std::vector<TCachedLayout> cache;
  auto it = std::find_if(cache.begin(), cache.end(),
                         [&](const TCachedLayout& c) { return c.Matches(Font, Text); });
  if (it != cache.end()) {
    std::rotate(cache.begin(), it, it + 1);
    return cache.front().Layout;
  }
  auto layout = std::make_shared<const TTextLayout>(Font, Text);
  if (cache.size() == LayoutCacheSize) cache.pop_back();
  cache.insert(cache.begin(),
               TCachedLayout{Font.Name(), Font.Height(), Font.Style(), Text, layout});
  return layout;
}

}  // namespace

TSize TCanvas::TextExtent(const std::string& Text) {
  return LaidOut(FFont, Text)->Size();
}
int TCanvas::TextWidth(const std::string& Text) {
  return TextExtent(Text).cx;
}
int TCanvas::TextHeight(const std::string& Text) {
  return TextExtent(Text).cy;
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  const auto layout = LaidOut(FFont, Text);
  const TSize size = layout->Size();
  if (FBrush.Style() != bsClear) FillRect(Bounds(X, Y, size.cx, size.cy));
  TPainter p(*this);
  if (!p.Ready()) return;
  layout->Render(*p.Target(), p.Scale(), {X + p.Origin().X, Y + p.Origin().Y}, p.Clip(),
                 FFont.Color());
  p.Touch(Bounds(X, Y, size.cx, size.cy));
  FPenPos = {X + size.cx, Y};
}

void TCanvas::DrawTextCentred(const TRect& R, const std::string& Text) {
  const auto layout = LaidOut(FFont, Text);
  const TSize size = layout->Size();
  const int x = R.Left + (R.Width() - size.cx) / 2;
  const int y = R.Top + (R.Height() - size.cy) / 2;
  TPainter p(*this);
  if (!p.Ready()) return;
  const TRect clip = IntersectRect(p.Clip(), R.Offset(p.Origin().X, p.Origin().Y));
  if (clip.IsEmpty()) return;
  layout->Render(*p.Target(), p.Scale(), {x + p.Origin().X, y + p.Origin().Y}, clip, FFont.Color());
  p.Touch(R);
}
