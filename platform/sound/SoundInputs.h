// The machine's capture sources, for choosing what to record: a microphone, a line input, or what
// an output plays (the monitor of a sound server's sink).
//
// On Linux, with a sound server (PulseAudio, or PipeWire's pulse server), the server's sources;
// without one, the capture PCMs of the ALSA sound cards. On Windows the wave input devices.
// A source's Name is what waveInOpenSource (MMSystem.h) and TAudioIn::SetInputName take.
#pragma once

#include <string>
#include <vector>

struct TSoundInput {
  // Stable name: what a command line's --input takes and settings keep. A sound server's source
  // name, an ALSA PCM name ("plughw:CARD=<id>,DEV=<n>"), or on Windows the device's name ("#2"
  // and so on appended when two devices have the same one).
  std::string Name;
  // For people: the source's own description; for a monitor, the description of the output it
  // monitors.
  std::string Description;
  bool Monitor = false;  // records what an output plays
};

// The capture sources at this moment, the system default first (Name "default", Description as
// the system describes its default, or empty). Taken anew at each call. A sound server that does
// not answer within about two seconds counts as none.
std::vector<TSoundInput> ListSoundInputs();

// Whether Name is "default" or among ListSoundInputs() now.
bool SoundInputExists(const std::string& Name);
