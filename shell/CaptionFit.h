// Fitting a button's caption in the program's language into the button.
//
// A caption may be longer than the stored window's text: it keeps CaptionMargin pixels from the
// button's edges and from an icon beside it, and its font is made smaller, down to
// SmallestCaptionSize points, while it would not fit. CaptionRoom is the width a caption may take
// in the button (a push button or an icon button), CaptionWidth the width its caption takes in
// its font; both in the window's own pixels.
#pragma once

#include "platform/forms/Controls.h"

constexpr int CaptionMargin = 4;
constexpr int SmallestCaptionSize = 7;
int CaptionRoom(TControl& Button);
int CaptionWidth(const TControl& Button);
void FitCaption(TControl& Button);
