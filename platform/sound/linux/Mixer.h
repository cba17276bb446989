// The device volumes over the ALSA mixer (platform/sound only): what Mixer.cpp offers besides
// the aux, wave output and MIDI output calls of MMSystem.h, whose contract it implements.
//
// Locks: one, inside Mixer.cpp, serialises every use of the mixers it keeps open; the calls may
// come from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/sound/MMSystem.h"

namespace sound_impl {

// The aux and MIDI devices: "default" when its mixer opens, then the cards' mixers ("hw:CARD").
// Taken once, at the first call that needs them (from any thread), and never changed.
const std::vector<std::string>& Mixers();

// A level 0..0xFFFF onto an element's range Min..Max (Min < Max) and back, rounding to the
// nearest step; a value outside the range reads as its nearer end. Over a range of at least
// 0xFFFF steps a level written reads back unchanged.
long ToElement(WORD Level, long Min, long Max);
WORD FromElement(long Value, long Min, long Max);

}  // namespace sound_impl
