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

}  // namespace sound_impl
