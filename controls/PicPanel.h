// The picture panel: the window's skin. Over one of three backgrounds (its plain colour, the
// gradient of the gradient panel, or a tinted and blurred copy of what lies behind it on its
// parent, with a soft shadow along its right and bottom edges) it draws a tiled picture, a
// picture anchored at the left and one anchored at the right, and, when Ctl3D is off, an outline.
// It drags itself or its parent like the gradient panel.
//
// The tinted background needs the parent's pixels as they are without the panel: a snapshot is
// taken by painting the parent's other controls off screen (TForm::PaintWithout), which is slow,
// so it is kept and reused while the parent keeps its size and stays on the screen. The tinted
// background is made before a paint that draws the panel (PrepareForPaint), from the kept
// snapshot, and made again only when the snapshot, the panel's place or size, or a tint setting
// has changed; the paint only copies it. Main thread only.
#pragma once

#include "controls/panelmovegradient.h"

// One blur pass in place: each pixel becomes, per channel, the mean (rounded down) of its four
// diagonal neighbours, with rows and columns past the edge replaced by the pixel's own row or
// column. Pixels are visited row by row from the top, each row from the left, and written at
// once, so the neighbours above and to the left are read with their new values.
void BlurPass(TBitmap& Bitmap);

class TPicturePanel : public TKPanelMvGrad {
 public:
  explicit TPicturePanel(TComponent* AOwner);
  ~TPicturePanel() override;

  // The panel keeps its own copies; a setter copies the given picture. Any change of one of
  // them, also through the reference, repaints the panel and its children.
  TPicture& Pic() { return FPic; }  // tiled over the whole panel
  void SetPic(const TPicture& Value) { FPic.Assign(Value); }
  TPicture& LPic() { return FLPic; }  // at (LXX, LYY)
  void SetLPic(const TPicture& Value) { FLPic.Assign(Value); }
  // Its right edge RXX pixels from the panel's right edge, its top at RYY.
  TPicture& RPic() { return FRPic; }
  void SetRPic(const TPicture& Value) { FRPic.Assign(Value); }
  int LXX() const { return FLXX; }
  void SetLXX(int Value);
  int LYY() const { return FLYY; }
  void SetLYY(int Value);
  int RXX() const { return FRXX; }
  void SetRXX(int Value);
  int RYY() const { return FRYY; }
  void SetRYY(int Value);

  // The gradient background (unless ShowBlend).
  bool Gradiented() const { return FGradiented; }
  void SetGradiented(bool Value);
  // The tinted copy of the parent as background. Takes effect at the next paint.
  bool ShowBlend() const { return FShowBlend; }
  void SetShowBlend(bool Value) { FShowBlend = Value; }
  // The tint, a plain RGB value, weighted by the low byte of BlendAlpha (0 none, 255 solid).
  TColor BlendColor() const { return FBlendColor; }
  void SetBlendColor(TColor Value);
  int BlendAlpha() const { return FBlendAlpha; }
  void SetBlendAlpha(int Value);
  // Blur passes over the tinted background; takes effect at the next paint. The spelling is
  // kept on purpose: stored window definitions name the property so.
  int BlurAmout() const { return FBlurAmout; }
  void SetBlurAmout(int Value) { FBlurAmout = Value; }
  // Width of the right and bottom bands left untinted; 0 turns the shadow off. The shadow itself
  // is always 8 pixels wide, black-based, of strength 200 of 256.
  int ShadowValue() const { return FShadowValue; }
  void SetShadowValue(int Value) { FShadowValue = Value; }
  // Kept for the window definition; nothing draws with them.
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor Value) { FShadowColor = Value; }
  int ShadowAlpha() const { return FShadowAlpha; }
  void SetShadowAlpha(int Value) { FShadowAlpha = Value; }
  // The outline's colour, used while Ctl3D is off.
  TColor RecColor() const { return FRecColor; }
  void SetRecColor(TColor Value) { FRecColor = Value; }

  // How many snapshots of the parent have been taken, and how many tinted backgrounds made.
  int SnapshotCount() const { return FSnapshotCount; }
  int BackgroundCount() const { return FBackgroundCount; }

  // With ShowBlend, on a parent, not in the designer: retakes the snapshot when it may be stale
  // and makes the tinted background again when what it is made from changed.
  void PrepareForPaint() override;

 protected:
  void Paint() override;
  // The gradient panel's release (ending a drag), then a repaint.
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  // The paint covers the whole panel.
  void EraseBackground(TCanvas& /*ACanvas*/) override {}

 private:
  // What the tinted background is made from, besides the snapshot's pixels.
  struct TBackgroundSource {
    int SnapshotCount, Left, Top, Width, Height;
    TColor BlendColor;
    int BlendAlpha, BlurAmout, ShadowValue;
    bool operator==(const TBackgroundSource&) const = default;
  };
  TBackgroundSource BackgroundSource() const;

  // Stores Value and repaints, unless Field holds it already.
  template <typename T>
  void Change(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    Invalidate();
  }
  void FillColor();
  void PaintTinted();
  // Whether the kept snapshot of P may no longer show what lies behind the panel; notes P's
  // place and size for the next check.
  bool SnapshotStale(const TWinControl& P);
  void TakeSnapshot(TWinControl& P);
  void BuildBackground();
  void ApplyShadow();
  void PaintPictures();

  TPicture FPic, FLPic, FRPic;
  int FLXX = 0, FLYY = 0, FRXX = 0, FRYY = 0;
  bool FGradiented = false;
  bool FShowBlend = false;
  TColor FBlendColor = 0xE3DED5;
  int FBlendAlpha = 128;
  int FBlurAmout = 0;
  int FShadowValue = 8;
  TColor FShadowColor = 0x808080;
  int FShadowAlpha = 108;
  TColor FRecColor = 0x000000;

  TBitmap FParentSnapshot;  // the parent's pixels without the panel
  TBitmap FBackground;      // the last tinted background, the panel's size
  TBackgroundSource FBackgroundSource{-1, 0, 0, 0, 0, 0, 0, 0, 0};  // what it was made from
  bool FSnapshotPending = true;
  bool FOffScreen = false;  // the parent reached past the screen when its size last changed
  int FParentLeft = 0, FParentTop = 0, FParentWidth = 0, FParentHeight = 0;
  int FSnapshotCount = 0;
  int FBackgroundCount = 0;
};
