// The icon button: a window-less, transparent button that draws everything itself: a state
// image from an image list, or without one a link look or a frame look, then an optional icon
// and a centred one-line caption.
//
// The speed button underneath keeps its mouse handling (capture, a click when a left press is
// released over the button); its own face is never drawn. Every paint, the immediate ones of
// the setters too, goes through the form's paint, which draws what lies under the button
// first. Main thread only.
#pragma once

#include "platform/forms/Buttons.h"
#include "platform/forms/ImgList.h"

class TJXButton : public TSpeedButton {
 public:
  explicit TJXButton(TComponent* AOwner);
  ~TJXButton() override;

  // The icon beside (CCC 0) or above (CCC 1) the caption, owned by the button and always drawn
  // transparent. The setter copies the picture (null empties it) and repaints the button at
  // once.
  TPicture& IconPicEx() { return FIconPicEx; }
  void SetIconPicEx(const TPicture* Value);
  // State images: 0 normal, 1 under the mouse, 2 pressed, 3 Disabled or not Enabled, drawn at
  // (0, 0). Not owned; when the list is released the button forgets it. Setting it does not
  // repaint.
  TImageList* ImageList() const { return FImageList; }
  void SetImageList(TImageList* Value);
  // The look without an image list: 1 link (blue underlined caption under the mouse, red while
  // pressed), 0 frame (an outline in LineColor under the mouse and while pressed), else neither.
  int NStyle() const { return FNStyle; }
  void SetNStyle(int Value) { FNStyle = Value; }
  int CCC() const { return FCCC; }
  void SetCCC(int Value) { FCCC = Value; }
  TColor LineColor() const { return FLineColor; }
  void SetLineColor(TColor Value);  // invalidates
  // Offsets of the icon's place, and of the caption rectangle's left and top edges.
  int Px() const { return FPx; }
  void SetPx(int Value) { FPx = Value; }
  int Py() const { return FPy; }
  void SetPy(int Value) { FPy = Value; }
  int XX() const { return FXX; }
  void SetXX(int Value) { FXX = Value; }
  int YY() const { return FYY; }
  void SetYY(int Value) { FYY = Value; }
  // Shows image 3 and drops clicks; independent of Enabled (which shows image 3 too). A change
  // repaints the button at once.
  bool Disabled() const { return FDisabled; }
  void SetDisabled(bool Value);
  // Kept for stored forms; the button never sizes itself.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }

  // After the mouse left the button and the button has shown its normal look again.
  TNotifyEvent OnMouseLeave;

 protected:
  void Paint() override;
  void Click() override;
  // Each runs the speed button's handling first. OnMouseDown and OnMouseUp come once, after
  // the button has taken its new state: a release clicks first (the pressed flag still set),
  // then clears both flags, then delivers OnMouseUp.
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void DrawState();
  void DrawImage(int Index);
  void DrawIcon();
  void DrawCaption();

  TPicture FIconPicEx;
  TImageList* FImageList = nullptr;
  int FNStyle = 1;
  int FCCC = 0;
  TColor FLineColor = 0x00755500;
  int FPx = 0;
  int FPy = 0;
  int FXX = 0;
  int FYY = 0;
  bool FDisabled = false;
  bool FAutoSize = false;
  bool FHover = false;    // the mouse is over the button
  bool FPressed = false;  // a mouse button went down here and has not come up
};
