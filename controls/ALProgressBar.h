// The gradient progress bar: a window-less bar that reveals more of a fixed multi-colour gradient
// (or a tiled picture) as its position grows. The colours stay at their places on the bar, so the
// default green-yellow-red bar reads like a level meter.
//
// Every setter that changes a value repaints at once on the control's canvas (no deferred
// invalidation); setting the value a property already has does nothing. A position
// change reuses the cached gradient and tiled pictures and only recomposes them off screen, then
// copies the result to the screen in one piece, so a level meter updated many times a second does
// not flicker; a position that changes no pixel (no position text shown, the same filled length)
// is not drawn at all, though its accessible value changes. Main thread only.
#pragma once

#include <string>

#include "platform/forms/Controls.h"

enum TProgressDirection { pdLeftToRight, pdRightToLeft, pdBottomToTop, pdTopToBottom };
enum TBarColorStyle { cs1Color, cs2Colors, cs3Colors };

// The colour at ColorIndex (1..ColorCount) of a linear run from StartColor (index 1) to EndColor
// (index ColorCount), per channel with MulDiv rounding. A run of one colour is StartColor.
// Raises ERangeError "ColorIndex can't be less than 1 or greater than <ColorCount>" for an index
// outside the run.
TColor GradientColor(TColor StartColor, TColor EndColor, int ColorIndex, int ColorCount);

class TALProgressBar : public TGraphicControl {
 public:
  // 200 by 20, a three-colour bar from the left, range 0..100 at 0, border and text shown.
  explicit TALProgressBar(TComponent* AOwner);

  int Min() const { return FMin; }
  void SetMin(int Value);  // not checked against Max or Position
  int Max() const { return FMax; }
  void SetMax(int Value);  // not checked against Min or Position
  int Position() const { return FPosition; }
  // A value outside Min..Max, or the current one, is ignored (not clamped).
  void SetPosition(int Value);
  TProgressDirection Direction() const { return FDirection; }
  void SetDirection(TProgressDirection Value);
  TBarColorStyle BarColorStyle() const { return FBarColorStyle; }
  void SetBarColorStyle(TBarColorStyle Value);
  // BarColor1 is always where the bar starts to grow; BarColor2 is the far end of a two-colour
  // bar and the middle of a three-colour one; BarColor3 the far end of a three-colour bar.
  TColor BarColor1() const { return FBarColor1; }
  void SetBarColor1(TColor Value);
  TColor BarColor2() const { return FBarColor2; }
  void SetBarColor2(TColor Value);
  TColor BarColor3() const { return FBarColor3; }
  void SetBarColor3(TColor Value);
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor Value);
  // When not empty, tiled over the bar instead of the gradient. The setter copies the picture
  // (null or an empty one empties it); the caller keeps its own.
  const TBitmap& BarBitmap() const { return FBarBitmap; }
  void SetBarBitmap(const TBitmap* Value);
  // When not empty, tiled into the unfilled part over the background colour. Copied likewise.
  const TBitmap& BackBitmap() const { return FBackBitmap; }
  void SetBackBitmap(const TBitmap* Value);
  bool ShowBorder() const { return FShowBorder; }
  void SetShowBorder(bool Value);
  TColor BorderColor1() const { return FBorderColor1; }  // top and left lines
  void SetBorderColor1(TColor Value);
  TColor BorderColor2() const { return FBorderColor2; }  // bottom and right lines
  void SetBorderColor2(TColor Value);
  bool ShowPosText() const { return FShowPosText; }
  void SetShowPosText(bool Value);
  // The text shows Position / Max as a whole percentage (against Max alone, not the range).
  bool Percentage() const { return FPercentage; }
  void SetPercentage(bool Value);
  const std::string& PosTextPrefix() const { return FPosTextPrefix; }
  void SetPosTextPrefix(const std::string& Value);
  const std::string& PosTextSuffix() const { return FPosTextSuffix; }
  void SetPosTextSuffix(const std::string& Value);

  // A level bar (named by its hint) whose value is Position in Min..Max.
  TAccessibleDescription Accessible() const override;

 protected:
  void Paint() override;
  void FontChanged() override;

 private:
  bool Horizontal() const { return FDirection == pdLeftToRight || FDirection == pdRightToLeft; }
  // Composes the bar in the buffer and copies it to the canvas. Rebuild remakes the cached
  // gradient and tiled pictures first; only a position change goes without.
  void Draw(bool Rebuild);
  void DrawBar(bool Rebuild);
  void BuildGradient();
  void DrawBorder();
  void DrawPosText();
  std::string PosText() const;
  // Draws now; every setter that changes a value ends with it.
  void Changed() { Draw(true); }
  // Stores Value and draws, unless Field holds it already; whether it changed.
  template <typename T>
  bool Change(T& Field, const T& Value) {
    if (Field == Value) return false;
    Field = Value;
    Changed();
    return true;
  }

  // The geometry of the bar. Its track lies inside the border (BorderWidth on each side) and is
  // TrackLength long in the direction it grows; FilledLength of it (Position's share of the
  // range, halves to even) shows the bar, UnfilledRect the background.
  int BorderWidth() const;
  int TrackLength() const;
  int FilledLength() const;
  TRect UnfilledRect() const;

  // What decides the pixels of a bar without position text, besides the settings that draw
  // whenever they change: the size and the filled length. FDrawn is that of the bar last drawn
  // (unknown while the stored form was read).
  struct TDrawnBar {
    int Width = -1, Height = -1, Filled = -1;
    bool operator==(const TDrawnBar&) const = default;
  };
  TDrawnBar DrawnBar() const;

  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  TProgressDirection FDirection = pdLeftToRight;
  TBarColorStyle FBarColorStyle = cs3Colors;
  TColor FBarColor1 = clGreen;
  TColor FBarColor2 = clYellow;
  TColor FBarColor3 = clRed;
  TColor FBackgroundColor = clBtnFace;
  bool FShowBorder = true;
  TColor FBorderColor1 = clBtnShadow;
  TColor FBorderColor2 = clBtnHighlight;
  bool FShowPosText = true;
  bool FPercentage = false;
  std::string FPosTextPrefix;
  std::string FPosTextSuffix;

  TBitmap FBuffer;     // every paint is composed here, then copied to the screen at once
  TBitmap FBarImage;   // the gradient or the tiled BarBitmap at control size
  TBitmap FBackImage;  // the tiled BackBitmap at control size
  TBitmap FBarBitmap;  // the control's own copies of the pictures given to it
  TBitmap FBackBitmap;
  TDrawnBar FDrawn;
};
