// The machine's capture sources, for choosing what to record: a microphone, a line input, or what
// an output plays (the monitor of a sound server's sink).
//
// On Linux, with a sound server (PulseAudio, or PipeWire's pulse server), the server's sources;
// without one, the capture PCMs of the ALSA sound cards. On Windows the wave input devices.
// A source's Name is what waveInOpenSource (MMSystem.h) and TAudioIn::SetInputName take.
//
// On Linux the list is a directory kept up to date off the main thread: a thread of its own
// follows the server's changes and keeps the last list it took. Reading it never waits for the
// server, except for its first answer when the caller asks to.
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

// Starts the directory of sources, once per process (later calls do nothing); it runs until the
// process ends. The program starts it with its units, so that its first answer is in by the time
// the user asks. Any call below starts it too. Nothing to start on Windows.
void StartSoundInputs();

// The capture sources as the directory knows them now, the system default first (Name
// "default", Description as the system describes its default, or empty). A sound server that
// does not answer within about two seconds counts as none.
// Before the directory's first answer (just after the start, or while a server that has not
// answered yet gets its two seconds), "default" alone, unless WaitForFirstAnswer: then the call
// waits for that answer, about two seconds at most. The main thread of a window never asks to.
// On Windows the devices, taken anew at each call.
std::vector<TSoundInput> ListSoundInputs(bool WaitForFirstAnswer = false);

// Whether Name is "default" or among ListSoundInputs() now. Before the directory's first answer
// any name may be one (true): the open of the source tells.
bool SoundInputExists(const std::string& Name);
