// The panel and the timer.
#pragma once

#include "platform/forms/Forms.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
using TBorderStyle = TFormBorderStyle;  // bsNone or bsSingle for a panel

// A plain container: raised bevel, face colour, one line of caption.
class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  // A panel, named by its caption, that holds its controls.
  TAccessibleDescription Accessible() const override;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut Value);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value);
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int Value);  // at least 1
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  bool FullRepaint() const { return FFullRepaint; }
  void SetFullRepaint(bool Value) { FFullRepaint = Value; }
  bool Locked() const { return FLocked; }
  void SetLocked(bool Value) { FLocked = Value; }

 protected:
  // Bevels (outer, border, inner), the face in Color, then the caption, vertically centred and
  // aligned by Alignment.
  void Paint() override;

 private:
  TAlignment FAlignment = taCenter;
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  TBorderStyle FBorderStyle = bsNone;
  bool FFullRepaint = true;
  bool FLocked = false;
};

// Draws Width nested frames on R, light on the top and left, dark on the bottom and right,
// and leaves R as the area inside them.
void Frame3D(TCanvas& Canvas, TRect& R, TColor TopColor, TColor BottomColor, int Width);

// A caption's one line of text in R, in the canvas's font over what is there: centred
// vertically, and against R's left or right edge or centred as Alignment says.
void DrawAlignedText(TCanvas& Canvas, const TRect& R, TAlignment Alignment,
                     const std::string& Text);

// Calls OnTimer every Interval milliseconds on the main thread while Enabled and Interval > 0.
// Starts enabled with 1000 ms. Without an installed backend it does not run.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  int Interval() const { return FInterval; }
  void SetInterval(int Value);

  TNotifyEvent OnTimer;

 protected:
  // One tick: delivers OnTimer. An error it raises goes to the application's error report.
  virtual void Timer();

 private:
  void UpdateTimer();
  bool FEnabled = true;
  int FInterval = 1000;
  int FTimerId = 0;
};
