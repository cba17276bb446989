// One step of a colour gradient, shared by the gradient panel and the progress bar.
#pragma once

#include <cstdint>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/SysUtils.h"

// The colour Step steps into a run of Steps steps from From to To, channel by channel:
// From + MulDiv(Step, To - From, Steps) (halves rounded away from zero), cut to 8 bits. The
// colours are plain RGB values, their low three bytes; a caller that takes system colours
// resolves them first.
inline TColor GradientStep(TColor From, TColor To, int Step, int Steps) {
  const auto channel = [&](uint8_t F, uint8_t T) {
    return static_cast<uint8_t>((F + MulDiv(Step, T - F, Steps)) & 0xFF);
  };
  return RGB(channel(GetRValue(From), GetRValue(To)), channel(GetGValue(From), GetGValue(To)),
             channel(GetBValue(From), GetBValue(To)));
}
