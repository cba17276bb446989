// What the wave devices, the mixers and the capture sources share (platform/sound only): the
// ALSA handles, the two directions, ALSA kept quiet, and the device lists taken once.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <vector>

namespace sound_impl {

struct TPcmCloser {
  void operator()(snd_pcm_t* Pcm) const { snd_pcm_close(Pcm); }
};
using TPcm = std::unique_ptr<snd_pcm_t, TPcmCloser>;

struct TCtlCloser {
  void operator()(snd_ctl_t* Ctl) const { snd_ctl_close(Ctl); }
};
using TCtl = std::unique_ptr<snd_ctl_t, TCtlCloser>;

enum TDirection { dirOutput = 0, dirInput = 1 };

inline snd_pcm_stream_t StreamOf(TDirection Direction) {
  return Direction == dirInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

inline const char* DirectionName(TDirection Direction) {
  return Direction == dirInput ? "input" : "output";
}

// Our messages name the device and the reason; ALSA's own printing to stderr would only repeat
// them, or report what a probe was meant to find out.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...);
// Installs QuietAlsaErrors, once per process, before the first ALSA call that could print.
void QuietAlsa();

// One PCM device of a sound card that plays (dirOutput) or records (dirInput).
struct TCardPcm {
  int Card = 0;
  int Device = 0;
  std::string CardId;      // the card's id ("PCH")
  std::string CardName;    // the card's name for people
  std::string DeviceName;  // the device's name for people
};

// The sound cards' PCM devices of Direction, card after card, as they are now.
std::vector<TCardPcm> CardPcms(TDirection Direction);

struct TDeviceList {
  std::vector<std::string> Names;
  std::string DefaultFailure;  // why "default" is missing from Names
};

// The wave devices of Direction: "default" when it opens, then "plughw:CARD,DEVICE" for each
// card's PCM. Taken once, at the first call that needs them (from any thread), and never
// changed: output first, then input.
const TDeviceList& Devices(TDirection Direction);

}  // namespace sound_impl
