// The icon button: a transparent button that draws everything itself: a state image from an
// image list, or without one a link look or a frame look, then an optional icon and a centred
// one-line caption.
//
// It handles the mouse as a speed button does (capture, a click when a left press is released
// over the button) and erases nothing. Every paint, the immediate ones of the setters too, goes
// through the form's paint, which draws what lies under the button first. It takes the focus
// (TabStop), shows it as a dotted focus rectangle 3 pixels inside its edges, and Space or Enter
// while it has the focus clicks it. Main thread only.
#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/ImgList.h"

class TJXButton : public TCustomControl {
 public:
  explicit TJXButton(TComponent* AOwner);
  ~TJXButton() override;

  // Clicks the button as the mouse does (nothing while Disabled).
  void Click() override;
  // A push button named by its caption (by its hint when the caption is empty, the picture
  // carrying the text), not enabled while Disabled, pressed while a mouse button holds it; its
  // action "click" clicks it as the mouse does.
  TAccessibleDescription Accessible() const override;
  bool DoAccessibleAction(int Index) override;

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
  // Kept for stored forms: the button is always drawn over its parent.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value) { FTransparent = Value; }

  // After the mouse left the button and the button has shown its normal look again.
  TNotifyEvent OnMouseLeave;

 protected:
  void Paint() override;
  void EraseBackground(TCanvas&) override {}
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void FocusChanged(TWinControl* NewFocus) override;
  // OnMouseDown and OnMouseUp come once, after the button has taken its new state: a release
  // over the button clicks first (the pressed flag still set), then clears both flags, then
  // delivers OnMouseUp.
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
  void DrawFocus();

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
  bool FTransparent = true;
  bool FDragging = false;  // a left press here has not been released
  bool FShowsFocus = false;
  bool FHover = false;    // the mouse is over the button
  bool FPressed = false;  // a mouse button went down here and has not come up
};
