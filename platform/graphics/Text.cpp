// The canvas's text calls, over the system's layout of a line (TextLayout.h).
#include "platform/graphics/TextLayout.h"

#include "platform/graphics/CanvasPainter.h"

TSize TCanvas::TextExtent(const std::string& Text) {
  return TTextLayout(FFont, Text).Size();
}
int TCanvas::TextWidth(const std::string& Text) {
  return TextExtent(Text).cx;
}
int TCanvas::TextHeight(const std::string& Text) {
  return TextExtent(Text).cy;
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  const TTextLayout layout(FFont, Text);
  const TSize size = layout.Size();
  if (FBrush.Style() != bsClear) FillRect(Bounds(X, Y, size.cx, size.cy));
  TPainter p(*this);
  if (!p.Ready()) return;
  layout.Render(*p.Target(), p.Scale(), {X + p.Origin().X, Y + p.Origin().Y}, p.Clip(),
                FFont.Color());
  p.Touch(Bounds(X, Y, size.cx, size.cy));
  FPenPos = {X + size.cx, Y};
}

void TCanvas::DrawTextCentred(const TRect& R, const std::string& Text) {
  const TTextLayout layout(FFont, Text);
  const TSize size = layout.Size();
  const int x = R.Left + (R.Width() - size.cx) / 2;
  const int y = R.Top + (R.Height() - size.cy) / 2;
  TPainter p(*this);
  if (!p.Ready()) return;
  const TRect clip = IntersectRect(p.Clip(), R.Offset(p.Origin().X, p.Origin().Y));
  if (clip.IsEmpty()) return;
  layout.Render(*p.Target(), p.Scale(), {x + p.Origin().X, y + p.Origin().Y}, clip, FFont.Color());
  p.Touch(R);
}
