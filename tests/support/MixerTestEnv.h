// A real ALSA mixer for volume tests: the PulseAudio control plugin over a private server, so
// that every level set can be read back from the server with pactl.
//
// The mixer "default" shows the sink's volume as "Master" (wave output device 0's volume) and,
// renamed, the source's volume as "CD" (aux device 0's). It has no "Synth": MIDI device 0 has no
// volume control. The configuration is the only one the program reads (ALSA_CONFIG_PATH): ALSA's
// PulseAudio hook would otherwise replace the default control with the plain plugin. A test
// program creates one TMixerEnv at namespace scope, before its first ALSA call.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/SoundTestEnv.h"

inline const char* MixerAsoundrc = R"(
pcm.!default { type pulse }
ctl.!default {
  type remap
  child { type pulse }
  remap {
    "name='Capture Volume'" "name='CD Playback Volume'"
    "name='Capture Switch'" "name='CD Playback Switch'"
  }
}
)";

struct TMixerEnv {
  TMixerEnv() : Home(MixerAsoundrc) {
    setenv("ALSA_CONFIG_PATH", Home.Path(".asoundrc").c_str(), 1);
  }
  TAlsaHome Home;
  TPulseServer Server;
};

inline const char* MixerSink = "recorder_play_sink";            // wave output device 0
inline const char* MixerSource = "recorder_test_sink.monitor";  // aux device 0

// The server's raw volumes (0..65536) of the left and right channel of a "sink" or "source".
inline std::pair<long, long> ServerVolume(const std::string& Kind, const std::string& Name) {
  const std::string text = RunForOutput("pactl get-" + Kind + "-volume " + Name);
  const size_t left = text.find("front-left:"), right = text.find("front-right:");
  if (left == std::string::npos || right == std::string::npos) return {-1, -1};
  return {std::atol(text.c_str() + left + 11), std::atol(text.c_str() + right + 12)};
}

inline void SetServerVolume(const std::string& Kind, const std::string& Name, long Left,
                            long Right) {
  RunProgram(
      {"pactl", "set-" + Kind + "-volume", Name, std::to_string(Left), std::to_string(Right)});
}
