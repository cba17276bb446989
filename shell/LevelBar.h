// How the window's level bar follows the sound indicator.
#pragma once

// The level bar's position for a level: rounded to the nearest integer, ties to even, whatever
// the rounding mode; INT_MIN for a level beyond int, which is out of any bar's range.
int LevelPosition(double Level);

// The indicator's values are what the pulls since the last read measured. A capture block is
// about 93 ms of sound, so a tick of the level timer can fall between two pulls and read nothing
// although sound comes in: while recording, a tick that measured nothing keeps the bar as it is,
// for at most LevelHoldTicks ticks in a row (true silence still empties it then). Returns whether
// to keep the bar; HeldTicks counts the ticks kept in a row.
constexpr int LevelHoldTicks = 2;
bool HoldLevel(bool Measured, bool Recording, int& HeldTicks);
