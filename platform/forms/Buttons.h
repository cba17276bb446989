// Buttons: the flat tool button and the plain push button.
#pragma once

#include "platform/forms/Controls.h"

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// A window-less button. A left press captures the mouse and shows the button down while the
// pointer stays on it; the release delivers OnMouseUp and then, when it happened over the
// button, OnClick.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);

  TButtonState State() const { return FState; }
  bool MouseInControl() const { return FMouseInControl; }
  bool Flat() const { return FFlat; }
  // A push button named by its caption (its hint when it has none), pressed while down, with
  // the action "click".
  TAccessibleDescription Accessible() const override;
  bool DoAccessibleAction(int Index) override;
  void SetFlat(bool Value);
  // When set, the parent shows wherever the button draws nothing.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void Paint() override;

 private:
  bool Inside(int X, int Y) const { return ClientRect().Contains({X, Y}); }
  TButtonState FState = bsUp;
  bool FDragging = false;
  bool FMouseInControl = false;
  bool FFlat = false;
  bool FTransparent = false;
};

// A plain push button with a caption; a left click on it, or Space or Enter while it has the
// focus, delivers OnClick.
class TdxButton : public TCustomControl {
 public:
  explicit TdxButton(TComponent* AOwner);
  bool Pressed() const { return FPressed; }
  bool Hot() const { return FHot; }
  // Delivers OnClick, as a click or a key does.
  void Click() override { TCustomControl::Click(); }
  // A push button named by its caption (its hint when it has none), pressed while held down,
  // with the action "click", which clicks it while it is enabled.
  TAccessibleDescription Accessible() const override;
  bool DoAccessibleAction(int Index) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void FocusChanged(TWinControl* NewFocus) override;
  void EraseBackground(TCanvas&) override {}
  void Paint() override;

 private:
  bool FPressed = false;
  bool FTracking = false;
  bool FHot = false;
};
