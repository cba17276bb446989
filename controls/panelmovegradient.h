// The gradient panel: a panel that paints itself with a colour gradient in one of six shapes,
// draws its own bevels and (optionally) its caption, and serves as a handle for dragging itself or
// its parent (a borderless form, for instance) with the left mouse button.
//
// Painting: every paint is composed in a bitmap of the panel's size and copied to the panel in
// one piece; the panel's inherited face, bevel and caption drawing are never used.
//
// Dragging: a target that is a form (a borderless window) is handed to the window system,
// which moves the window live with the pointer (TForm::BeginMoveDrag). Otherwise the target
// does not move while the button is held; a dotted outline drawn by inversion follows the
// pointer instead, and the release moves the target by the whole displacement. The outline is
// drawn on the surface that holds the target: its parent's area of the form's framebuffer, or,
// for a form whose window system cannot move it by the pointer (the headless one), the form's
// own framebuffer standing in for the screen (there is no canvas over the whole screen), so
// the outline shows only where it crosses the form. Main thread only.
#pragma once

#include <memory>

#include "platform/forms/ExtCtrls.h"

enum TGradientStyle {
  gsHorizontal,
  gsVertical,
  gsVerticalCenter,
  gsHorizontalCenter,
  gsElliptic,
  gsRectangle
};
enum TWhoToMove { mwNone, mwSelf, mwParent };

class TKPanelMvGrad : public TPanel {
 public:
  // A vertical white-to-0xE3DED5 gradient without outer bevel or caption, dragging nothing.
  explicit TKPanelMvGrad(TComponent* AOwner);
  ~TKPanelMvGrad() override;

  TGradientStyle GradientStyle() const { return FGradientStyle; }
  void SetGradientStyle(TGradientStyle Value);
  // Plain RGB values (low three bytes red, green, blue); a system colour is not resolved.
  TColor BeginColor() const { return FBeginColor; }
  void SetBeginColor(TColor Value);
  TColor EndColor() const { return FEndColor; }
  void SetEndColor(TColor Value);
  // Takes effect at the next paint.
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool Value) { FShowCaption = Value; }
  // Takes effect at the next press.
  TWhoToMove MoveWho() const { return FMoveWho; }
  void SetMoveWho(TWhoToMove Value) { FMoveWho = Value; }

  // The colour of step I of a gradient of N steps from Begin to End (GradientStep): per channel
  // Begin + MulDiv(I, End - Begin, N), cut to 8 bits.
  static TColor StepColor(TColor Begin, TColor End, int I, int N);

 protected:
  // Gradient, caption, bevels, then the whole panel at once.
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  class TDragSurface;
  void PaintGradient(int W, int H);
  void PaintCaption(int W, int H);
  void PaintBevels(int W, int H);
  // What a drag moves: the panel, its parent, or nothing.
  TControl* DragTarget() const;
  // The outline as drawn while the pointer is at the last point.
  TRect ShownOutline() const;

  TGradientStyle FGradientStyle = gsVertical;
  TColor FBeginColor = 0xFFFFFF;
  TColor FEndColor = 0xE3DED5;
  bool FShowCaption = false;
  TWhoToMove FMoveWho = mwNone;

  TBitmap FBuffer;  // composition buffer, the panel's size
  bool FDragging = false;
  TPoint FDragStart;  // panel coordinates
  TPoint FDragLast;
  TRect FDragRect;  // the target's bounds in its container's coordinates at the press
  TControl* FDragTarget = nullptr;
  std::unique_ptr<TDragSurface> FDragSurface;  // while an outline is shown
};
