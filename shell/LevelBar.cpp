/*
 * Maps sound levels to bar positions and decides when a level tick that measured nothing keeps the
 * bar as it was.
 */
#include "shell/LevelBar.h"

#include <climits>

#include "platform/rtl/SysUtils.h"

int LevelPosition(double Level) {
  const double rounded = RoundHalfEven(Level);
  // The negated test also catches NaN, which is false against both bounds.
  if (!(rounded >= INT_MIN && rounded <= INT_MAX)) return INT_MIN;
  return static_cast<int>(rounded);
}

bool HoldLevel(bool Measured, bool Recording, int& HeldTicks) {
  if (Measured || !Recording || HeldTicks >= LevelHoldTicks) {
    HeldTicks = 0;
    return false;
  }
  ++HeldTicks;
  return true;
}
