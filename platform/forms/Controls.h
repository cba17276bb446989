// Controls: the visual components placed on forms.
//
// Controls have no windows of their own. Each form has one framebuffer; a paint draws the
// damaged controls back to front into it (a parent before its children, a parent's graphic
// controls before its windowed ones), then the backend shows it. A paint only reads and draws:
// what it needs from the rest of the form is made before it begins (PrepareForPaint). The form
// routes the mouse (capture, enter and leave), the keys and the focus. Everything here runs on
// the main thread.
//
// Coordinates: Left and Top are in the parent's client area; mouse events carry the control's
// own client coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/forms/Accessibility.h"
#include "platform/forms/Cursors.h"
#include "platform/graphics/Graphics.h"

class TWinControl;
class TForm;

using TNotifyEvent = std::function<void(TComponent* Sender)>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

// The shift-state item that says Button is held: the one mapping of buttons to shift state, for
// the form's input routing and the backends alike.
constexpr TShiftStateItem ButtonShift(TMouseButton Button) {
  switch (Button) {
    case mbLeft:
      return ssLeft;
    case mbRight:
      return ssRight;
    case mbMiddle:
      return ssMiddle;
  }
  return ssLeft;
}

using TMouseEvent =
    std::function<void(TComponent* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TComponent* Sender, TShiftState Shift, int X, int Y)>;
// The handler may consume the key by setting it to 0.
using TKeyEvent = std::function<void(TComponent* Sender, uint16_t& Key, TShiftState Shift)>;

// Virtual key codes: on Windows the system's own (the same values).
#ifdef _WIN32
#include "platform/rtl/WinApi.h"
#else
constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                   VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                   VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
                   VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_APPS = 0x5D,
                   VK_F10 = 0x79;
#endif

enum TControlStyleItem {
  csAcceptsControls,
  csCaptureMouse,  // a left press captures the mouse until the release
  csClickEvents,   // a left press and release inside make a click
  csDoubleClicks,  // a second press soon after is a double click (else a plain press)
  csOpaque,
  csReplicatable,
};
using TControlStyle = TSet<TControlStyleItem>;

enum TControlStateItem { csLButtonDown, csClicked, csFocusing, csCreating };
using TControlState = TSet<TControlStateItem>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The largest width or height, and the farthest position, that a stored form or control may
// have: beyond any screen, yet small enough that a framebuffer of that size can be had and that
// positions added up along a chain of parents cannot overflow.
constexpr int MaxStoredControlSize = 16384;
constexpr int MaxStoredControlPosition = 1 << 20;

// Raised for a request the control cannot carry out (focusing a hidden control).
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

class TControl;

// A control's canvas: its part of the form's framebuffer, clipped to the control's visible area
// (and, during a paint, to the damaged area). Draws nothing while the control is on no form.
class TControlCanvas final : public TCanvas {
 public:
  explicit TControlCanvas(TControl& Control) : FControl(Control) {}

 protected:
  TSurface Surface() override;
  void Changed(const TRect& Area) override;

 private:
  TControl& FControl;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  // Leaves the parent (and the form's capture, focus and hover).
  ~TControl() override;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  // Moves and sizes; damages the old and new areas and calls Resize when the size changed.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  TRect ClientRect() const { return {0, 0, FWidth, FHeight}; }
  int ClientWidth() const { return FWidth; }
  int ClientHeight() const { return FHeight; }
  void SetClientWidth(int Value) { SetWidth(Value); }
  void SetClientHeight(int Value) { SetHeight(Value); }

  // Screen coordinates of a point of the client area, and back.
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;
  // Where the client area's (0, 0) lies in the form's framebuffer.
  TPoint FormOffset() const;
  // The part of the form's framebuffer where the control shows (its bounds cut by every
  // ancestor's); empty when it is not showing.
  TRect VisibleRect() const;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  // The form the control lies on (itself for a form), or null.
  TForm* ParentForm() const;

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so are all its parents up to the form (whose own visibility is not asked, so
  // hidden forms still paint into their framebuffers).
  bool Showing() const;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Enabled, and so are all its parents.
  bool EffectivelyEnabled() const;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);  // clears ParentColor
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  // Any change of the font (also through Font().SetX) clears ParentFont.
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& Value) { FFont.Assign(Value); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);

  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }

  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }
  TControlState ControlState() const { return FControlState; }
  void SetControlState(TControlState Value) { FControlState = Value; }

  // While captured, every mouse move and release on the form goes to this control.
  bool MouseCapture() const;
  void SetMouseCapture(bool Value);

  // Marks the visible area damaged; the next ProcessMessages paints it.
  virtual void Invalidate();
  // Paints what is damaged on the form now.
  void Update();
  // Invalidate and Update.
  void Repaint();
  void Refresh() { Repaint(); }
  // Puts the control above its siblings (a form: its window above the other windows).
  virtual void BringToFront();

  // Paints the control (erasing the background first for a windowed control). The form calls
  // it during its paint with the canvas clipped to the damage. A paint reads the control's state
  // and draws; it changes nothing.
  virtual void PaintHandler() {}
  // The form calls it outside any paint, just before a paint that will draw the control (once
  // for all the areas that paint redraws, in painting order): the work that the paint needs and
  // that depends on the rest of the form (such as a copy of what lies under the control, made
  // with TForm::PaintWithout) is done here. It draws nothing on the screen and damages nothing.
  virtual void PrepareForPaint() {}
  // Whether input may reach this control at all (a disabled windowed control swallows it).
  virtual bool IsWindowed() const { return false; }

  // Assistive technology (Accessibility.h): what the control is to a screen reader. By default
  // nothing of its own (arNone, its children stand in its place), named by its caption and
  // described by its hint, with the states every control has.
  virtual TAccessibleDescription Accessible() const;
  // Carries out the action of Accessible().Actions[Index] as the user's own input would; false
  // when there is no such action or the control does not take it now (not enabled).
  virtual bool DoAccessibleAction(int /*Index*/) { return false; }
  // Sets the value the user may set (ValueSettable) as the user's own input would, clamped to
  // the range; false when the control has no such value.
  virtual bool SetAccessibleValue(double /*Value*/) { return false; }
  // Reports a change of what Accessible() tells to the form's window (TWindowPeer), if any.
  void AccessibleChanged(TAccessibleChange Change);

  // Streaming: a control is stored inside its parent, and a windowed parent read around it
  // becomes its parent.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  // Each default delivers the matching event.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void Click();
  virtual void DblClick();
  virtual void Resize();
  // The pointer came onto or left the control: once per crossing of its edge.
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  // The form's focused control changed (to NewFocus, or none); every control of the form hears.
  virtual void FocusChanged(TWinControl* /*NewFocus*/) {}
  virtual void EnabledChanged() { Invalidate(); }
  virtual void VisibleChanged() {}
  virtual void FontChanged() { Invalidate(); }
  virtual void ColorChanged() { Invalidate(); }
  virtual void TextChanged() { Invalidate(); }

  // The drawing surface of the controls that have one (graphic and custom controls, forms).
  TCanvas& Canvas();
  // The states of Accessible() that every control has: enabled, showing, focusable, focused.
  TAccessibleStates AccessibleStates() const;

 private:
  friend class TWinControl;
  friend class TForm;  // routes input to the protected handlers
  void ParentFontChanged();
  void ParentColorChanged();
  void DamageVisibleArea();

  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TWinControl* FParent = nullptr;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clBtnFace;
  bool FParentColor = false;
  TFont FFont;
  bool FParentFont = true;
  bool FTakingParentFont = false;
  TCursor FCursor = crDefault;
  std::string FCaption;
  TAlign FAlign = alNone;
  std::string FHint;
  bool FShowHint = false;
  TControlStyle FControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks};
  TControlState FControlState;
  std::unique_ptr<TControlCanvas> FCanvas;
};

// Dialog codes: which keys a focused control keeps from the form's navigation.
constexpr int dlgcWantArrows = 1;
constexpr int dlgcWantTab = 2;

// A control that can hold children, take the focus and receive keys.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  // Releases the child controls, whoever owns them.
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int Index) const { return FControls.at(static_cast<size_t>(Index)); }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  // The topmost showing control under the point (client coordinates), searching down the
  // tree; null when the point is on this control only. Disabled graphic controls are passed
  // through, a disabled windowed control is returned as the end of the search.
  TControl* ControlAtPos(TPoint P) const;

  bool Focused() const;
  bool CanFocus() const;
  // Raises EInvalidOperation "Cannot focus a disabled or invisible window" when it cannot.
  virtual void SetFocus();
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  // The place among the parent's windowed children, which is also their stacking order; -1
  // without a parent. Setting it moves the control there (clamped to the siblings there are).
  int TabOrder() const;
  void SetTabOrder(int Value);
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool Value);
  bool ParentCtl3D() const { return FParentCtl3D; }
  void SetParentCtl3D(bool Value) { FParentCtl3D = Value; }

  // Which keys the control keeps for itself (dlgc constants).
  virtual int DialogCode() const { return 0; }
  // Lays the aligned children out in the client area.
  void Realign();

  void PaintHandler() override;
  bool IsWindowed() const override { return true; }

  // The child controls that Root owns, bottom to top (each one writes its own children); for
  // the root itself, then its components that are not controls.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  // Defaults deliver the events.
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void DoEnter();
  virtual void DoExit();
  // Before each paint: fills the client area in Color. Controls that cover all of it
  // themselves override it to do nothing.
  virtual void EraseBackground(TCanvas& ACanvas);
  // The control's own drawing, after the background.
  virtual void PaintWindow() {}
  void Resize() override;

 private:
  friend class TControl;
  friend class TForm;
  std::vector<TControl*> FControls;
  bool FTabStop = false;
  bool FCtl3D = true;
  bool FParentCtl3D = true;
};

// A control without children that paints on its parent's surface.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  using TControl::Canvas;
  void PaintHandler() override { Paint(); }

 protected:
  virtual void Paint() {}
};

// A windowed control with a canvas of its own that paints itself in Paint.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  using TControl::Canvas;

 protected:
  virtual void Paint() {}
  void PaintWindow() override { Paint(); }
};
