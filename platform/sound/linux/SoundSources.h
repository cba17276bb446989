// The capture sources behind ListSoundInputs (platform/sound only): the sound server's, asked
// through libpulse, and the ALSA sound cards' capture PCMs. The named open of WaveIn.cpp asks
// the server too, to tell a server's source from an ALSA PCM name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sound/SoundInputs.h"

namespace sound_impl {

// How long a sound server has to answer, from the connection to the last reply.
constexpr int ServerAnswerMs = 2000;

// The sound server's sources, its default first ("default"); nothing when no server answers
// within ServerAnswerMs (none running, none reachable, or one that stopped answering).
std::optional<std::vector<TSoundInput>> ServerSources();

// "default", then the capture PCMs of the sound cards, taken now.
std::vector<TSoundInput> CardSources();

}  // namespace sound_impl
