// The image slider: a track bar drawn entirely from bitmaps.
//
// The track (the ruler) is built once per layout by stretching a small ruler image to the
// control's length: its two end caps stay as they are and its middle piece repeats. The thumb is
// a child control showing a normal and a pressed picture. Pixels of the colour clOlive in the
// ruler and thumb images are transparent.
//
// Geometry: every element sits 6 pixels in from the control's top and left edges and the ruler
// is 12 pixels shorter than the control. The thumb's leading edge (left edge, or top edge for a
// vertical slider) travels between 6 and R + 6, R being the ruler's length minus the thumb's.
// A vertical slider has MinValue at the bottom.
//
// Keys while it has the focus: Right and Up one Increment towards MaxValue, Left and Down one
// towards MinValue, Page Up and Page Down a page (PageSize), Home and End to MinValue and
// MaxValue, whichever the orientation. With soShowFocus the focus shows as a dotted rectangle 2
// pixels inside the control's edges, around the track and thumb.
//
// Value changes reach OnChange only when the stored value actually changed; a user's drag, track
// press or key changes Value first and then delivers OnChange. Everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/forms/Controls.h"

// Screen cursor number of the hand cursor loaded from the resource "AD_HAND".
constexpr TCursor crHand = 14000;

// Registers the hand cursor in the screen's cursor table under crHand. Part of the program's
// start-up; safe to call more than once (creating a slider calls it too).
void RegisterSliderCursor();

enum TSliderOrientation { soHorizontal, soVertical };
enum TSliderOption { soShowFocus, soShowPoints, soSmooth };
using TSliderOptions = TSet<TSliderOption>;
using TNumThumbStates = int;  // 1 or 2

// The slider's thumb: its own copy of the thumb image, of which it shows the left half (normal)
// or, while pressed, the right half; with one state the whole image. Its size is always
// (image width div states) by image height. Created, owned and parented by the slider.
class TSliderThumb final : public TCustomControl {
 public:
  explicit TSliderThumb(TComponent* AOwner);

  const TBitmap& Image() const { return FImage; }
  void SetImage(const TBitmap& Value);
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  TNumThumbStates NumStates() const { return FNumStates; }
  void SetNumStates(TNumThumbStates Value);  // 1 or 2; anything else is ignored

 protected:
  void Paint() override;

 private:
  void AdjustSize();

  TBitmap FImage;
  TColor FTransColor = clOlive;
  bool FDown = false;
  TNumThumbStates FNumStates = 2;
};

class TSlider : public TCustomControl {
 public:
  // Image slots, in the order of the image properties.
  static constexpr int HThumb = 0, HRuler = 1, VThumb = 2, VRuler = 3;

  explicit TSlider(TComponent* AOwner);
  ~TSlider() override;

  // Stored unless soHorizontal.
  TSliderOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TSliderOrientation Value);
  TSliderOptions Options() const { return FOptions; }
  void SetOptions(TSliderOptions Value);
  // While the slider is read from a stored form, MinValue, MaxValue, Increment and Value are
  // taken as they come and their rules applied once it is loaded (a range that breaks them gives
  // way to the creation range), so the order in which they are read does not matter.
  //
  // Accepted only when not greater than MaxValue - Increment. Does not touch Value.
  int MinValue() const { return FMinValue; }
  void SetMinValue(int Value);
  // Accepted only when not less than MinValue + Increment. Does not touch Value.
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int Value);
  // Accepted only when greater than 0: the keyboard and track step, the snapping grid and the
  // tick spacing.
  int Increment() const { return FIncrement; }
  void SetIncrement(int Value);
  // Clamped into MinValue..MaxValue; the thumb moves at once.
  int Value() const { return FValue; }
  void SetValue(int Value);
  // Unstretched end cap length of the ruler image in pixels; stored unless 2. Accepted only when
  // not negative and twice it is less than the current ruler image's length.
  int EdgeSize() const { return FEdgeSize; }
  void SetEdgeSize(int Value);
  TNumThumbStates NumThumbStates() const { return FThumb->NumStates(); }
  void SetNumThumbStates(TNumThumbStates Value);

  // The slot's bitmap, owned by the slider. Setting copies the bitmap and marks it a user image;
  // null restores the default picture and clears the mark. An image property is stored only as
  // a user image.
  TBitmap* ImageHThumb() const { return Image(HThumb); }
  void SetImageHThumb(const TBitmap* Value) { SetImage(HThumb, Value); }
  TBitmap* ImageHRuler() const { return Image(HRuler); }
  void SetImageHRuler(const TBitmap* Value) { SetImage(HRuler, Value); }
  TBitmap* ImageVThumb() const { return Image(VThumb); }
  void SetImageVThumb(const TBitmap* Value) { SetImage(VThumb, Value); }
  TBitmap* ImageVRuler() const { return Image(VRuler); }
  void SetImageVRuler(const TBitmap* Value) { SetImage(VRuler, Value); }
  TBitmap* Image(int Index) const { return FImages.at(static_cast<size_t>(Index)).get(); }
  void SetImage(int Index, const TBitmap* Value);

  // The user image set: bit i set when slot i holds a user's bitmap. Stored as the raw-data
  // property "UserImages" (this one byte) when it differs from the ancestor's, or, without an
  // ancestor, when it is not empty.
  uint8_t UserImages() const { return FUserImages; }
  void SetUserImages(uint8_t Value) { FUserImages = Value & 0x0F; }
  bool IsUserImage(int Index) const { return (FUserImages >> Index) & 1; }

  // Draws the tick marks: every step (thinned out to keep at least 3 free pixels between
  // neighbours) from MinValue, EndTickLength long at the ends and TickLength between. Uses the
  // canvas's current pen and brush. A step of 0 or less draws nothing.
  void DrawPoints(int Step, int TickLength, int EndTickLength);

  TSliderThumb* Thumb() const { return FThumb; }
  // Where the ruler bitmap is drawn, and the bitmap itself (for the paint and for tests).
  TPoint RulerPosition() const { return FRulerOrg; }
  const TBitmap& Ruler() const { return FRuler; }
  const TRect& PointsRect() const { return FPointsRect; }

  int DialogCode() const override { return dlgcWantArrows; }
  // A slider (named by its hint) with its value in MinValue..MaxValue, stepping by Increment; a
  // value set through it is rounded and clamped and moves the thumb as the keys do (OnChange when
  // it changed).
  TAccessibleDescription Accessible() const override;
  bool SetAccessibleValue(double Value) override;
  void Loaded() override;

  TNotifyEvent OnChange;
  TNotifyEvent OnDrawPoints;    // replaces the built-in tick drawing
  TNotifyEvent OnStopTracking;  // a mouse button was released on the thumb
  TNotifyEvent OnMouseLeave;

 protected:
  void Paint() override;
  void Resize() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseLeave() override;
  void FocusChanged(TWinControl* NewFocus) override;

  // Delivers OnChange.
  virtual void Change();
  // The thumb's mouse events, installed when the slider creates its thumb. Coordinates are the
  // thumb's own.
  virtual void ThumbMouseDown(TComponent* Sender, TMouseButton Button, TShiftState Shift, int X,
                              int Y);
  virtual void ThumbMouseMove(TComponent* Sender, TShiftState Shift, int X, int Y);
  virtual void ThumbMouseUp(TComponent* Sender, TMouseButton Button, TShiftState Shift, int X,
                            int Y);

 private:
  bool Horizontal() const { return FOrientation == soHorizontal; }
  bool Creating() const { return ControlState().Contains(csCreating); }
  bool Loading() const { return ComponentState().Contains(csLoading); }
  int ThumbImageSlot() const { return Horizontal() ? HThumb : VThumb; }
  const TBitmap& RulerImage() const { return *FImages[Horizontal() ? HRuler : VRuler]; }
  void BuildRuler();
  void AdjustElements();
  // Travel of the thumb's leading edge.
  int Range() const;
  // Value to the thumb's leading edge, and back.
  int OffsetByValue(int64_t V) const;
  int ValueByOffset(int P) const;
  void SetThumbOffset(int P);
  // A step the keys and track presses make: to MinValue or MaxValue, or one Increment (or one
  // page, PageSize) up or down from the grid point at or below Value. Up and Down also name the
  // sides of the thumb (the higher and the lower values' side), since a track press steps
  // towards where it was made.
  enum TStep { stNone, stToMin, stToMax, stUp, stDown, stPageUp, stPageDown };
  // A fifth of the range in whole increments, at least one increment.
  int PageSize() const;
  void StepBy(TStep Step);
  // The side of the thumb the point lies on, stNone on the thumb.
  TStep ThumbSide(TPoint P) const;
  void RepeatStep();
  void StopRepeat();

  TSliderOrientation FOrientation = soHorizontal;
  TSliderOptions FOptions{soSmooth};
  int FMinValue = 0;
  int FMaxValue = 100;
  int FIncrement = 10;
  int FValue = 0;
  int FEdgeSize = 2;
  std::array<std::unique_ptr<TBitmap>, 4> FImages;
  uint8_t FUserImages = 0;

  TBitmap FRuler;
  TPoint FRulerOrg;
  TRect FPointsRect;
  TSliderThumb* FThumb = nullptr;  // a child control, released with the slider's children
  bool FFocused = false;
  bool FSliding = false;
  bool FTracking = false;
  int FTimerId = 0;  // the repeat timer while it runs
  TPoint FMousePos;
  TStep FStartSide = stNone;
  int FHitOffset = 0;
};
