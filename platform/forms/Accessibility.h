// What assistive technology (a screen reader) is told about a control: a small description that
// each control gives of itself, and the changes it reports. The window system's binding (the GTK
// backend's accessible objects) reads it and turns it into its own; no window system is known
// here. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Sets.h"

// What a control is to a user. Controls of role arNone are not shown themselves: their children
// stand in their place (a slider's thumb, a form's own client area).
enum TAccessibleRole { arNone, arPanel, arPushButton, arSlider, arLevelBar, arLabel };

enum TAccessibleStateItem {
  asEnabled,    // it reacts to the user (it and its parents are enabled)
  asShowing,    // visible, and so are its parents
  asFocusable,  // it takes the keyboard's focus
  asFocused,    // it has the form's focus
  asPressed,    // a button held down
};
using TAccessibleStates = TSet<TAccessibleStateItem>;

struct TAccessibleDescription {
  TAccessibleRole Role = arNone;
  // What it is called, as a user hears it first: a button's caption (or its hint when the
  // caption is painted into its picture), a label's text.
  std::string Name;
  // What it does: the hint.
  std::string Description;
  TAccessibleStates States;
  // A value in a range (a slider, a level bar); Settable when the user may set it.
  bool HasValue = false;
  double Value = 0, Min = 0, Max = 0, Step = 0;
  bool ValueSettable = false;
  // A text that changes and is read out as it does (the label's Name).
  bool LiveText = false;
  // The actions the user can invoke (by index): "click" for a button.
  std::vector<std::string> Actions;
};

// What changed, as a control reports it (TControl::AccessibleChanged). A child is reported
// added once it is in its parent, removed while it still is.
enum TAccessibleChange { acName, acStates, acValue, acChildAdded, acChildRemoved };

// The name of a control that shows no text of its own (or whose text is painted into its
// picture): its caption, else its hint.
inline std::string AccessibleName(const std::string& Caption, const std::string& Hint) {
  return Caption.empty() ? Hint : Caption;
}

// A push button's description: Caption as its name (Hint when the caption is empty, as on a
// button whose picture carries its text), Hint as its description, the action "click".
TAccessibleDescription PushButtonDescription(const std::string& Caption, const std::string& Hint,
                                             TAccessibleStates States, bool Pressed);

// The role's name, for reports and tests ("push button").
const char* AccessibleRoleName(TAccessibleRole Role);
