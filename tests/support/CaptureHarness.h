// The sound card capture as the sound tests and benchmarks take it, on Linux and Windows: a
// TAudioIn of 16-bit stereo at 44100 Hz, and a whole recording from one into a collecting output
// (AudioHarness.h). The test links audio_acs_audio.
//
// Waits: RecordAll serves the main thread's synchronised calls (the caller is the main thread,
// SetMainThread) for at most 20 s.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/ACS_Audio.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/Wait.h"

// A capture owned by Owner: 16-bit stereo at 44100 Hz for RecTime seconds (-1: until stopped),
// from the input named InputName when one is given, else from the default input.
inline TAudioIn* NewCapture(TComponent* Owner, int32_t RecTime, const std::string& InputName = {}) {
  auto* in = new TAudioIn(Owner);
  in->SetInBitsPerSample(16);
  in->SetInChannels(2);
  in->SetInSampleRate(44100);
  in->SetRecTime(RecTime);
  if (!InputName.empty()) in->SetInputName(InputName);
  return in;
}

// Records from In (a capture with a recording time) until its run ends; what it captured. Error
// receives the run's error, or "the recording did not end" when no OnDone came in time.
inline std::vector<uint8_t> RecordAll(TAudioIn* In, std::string& Error) {
  auto* out = new TCollectingOutput(In->Owner());
  out->SetInput(In);
  TRunEvents events(*out);
  out->Run();
  const bool ended = WaitUntil([&] { return events.Dones() > 0; }, 20000);
  Error = ended ? events.Error() : "the recording did not end";
  return out->Collected();
}
