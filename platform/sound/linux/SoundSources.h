// The capture sources behind ListSoundInputs (platform/sound only): the directory's view of the
// sound server's sources, and the ALSA sound cards' capture PCMs. The named open of WaveIn.cpp
// asks the directory to tell a server's source from an ALSA PCM name.
#pragma once

#include <string>
#include <vector>

#include "platform/sound/SoundInputs.h"

namespace sound_impl {

// How long a sound server has to answer: from the connection to its first list, and from a
// change it announced to the list that follows.
constexpr int ServerAnswerMs = 2000;

// What the directory knows of a source name now.
struct TSourceLookup {
  bool Known = false;           // the directory has answered once (else the rest is false)
  bool ServerAnswered = false;  // a sound server is connected and answers
  bool ServerSource = false;    // Name is one of its sources (not "default")
};
// WaitForFirstAnswer as for ListSoundInputs.
TSourceLookup LookUpSource(const std::string& Name, bool WaitForFirstAnswer);

// "default", then the capture PCMs of the sound cards, taken now. Asks no sound server: the
// cards' control devices only.
std::vector<TSoundInput> CardSources();

}  // namespace sound_impl
