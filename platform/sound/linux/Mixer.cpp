// The aux, wave output and MIDI output volumes and device capabilities, over the ALSA mixer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/sound/linux/WaveDevice.h"

using namespace sound_impl;

namespace sound_impl {
namespace {

struct TMixerCloser {
  void operator()(snd_mixer_t* Mixer) const { snd_mixer_close(Mixer); }
};
using TMixer = std::unique_ptr<snd_mixer_t, TMixerCloser>;

TMixer OpenMixer(const std::string& Name) {
  snd_mixer_t* raw = nullptr;
  if (snd_mixer_open(&raw, 0) < 0) return nullptr;
  TMixer mixer(raw);
  if (snd_mixer_attach(raw, Name.c_str()) < 0 ||
      snd_mixer_selem_register(raw, nullptr, nullptr) < 0 || snd_mixer_load(raw) < 0)
    return nullptr;
  return mixer;
}

// The aux and MIDI devices: "default" when its mixer opens, then the cards' mixers. Taken once,
// at the first call that needs them (from any thread), and never changed.
const std::vector<std::string>& Mixers() {
  static const std::vector<std::string> names = [] {
    QuietAlsa();
    std::vector<std::string> n;
    if (OpenMixer("default")) n.push_back("default");
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) n.push_back(Format("hw:%d", card));
    return n;
  }();
  return names;
}

enum TVolumeFamily { vfAux, vfWave, vfMidi };

// The mixer that holds the device's volume, or "" when the device does not exist.
std::string MixerOf(TVolumeFamily Family, UINT DeviceID) {
  if (Family != vfWave) {
    const auto& mixers = Mixers();
    return DeviceID < mixers.size() ? mixers[DeviceID] : std::string();
  }
  const auto& names = Devices(dirOutput).Names;
  if (DeviceID >= names.size()) return {};
  const std::string& pcm = names[DeviceID];  // "default" or "plughw:CARD,DEVICE"
  if (pcm.rfind("plughw:", 0) != 0) return pcm;
  return "hw:" + pcm.substr(7, pcm.find(',') - 7);
}

snd_mixer_elem_t* FindElement(snd_mixer_t* Mixer, const char* Name) {
  snd_mixer_selem_id_t* id;
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_name(id, Name);
  snd_mixer_selem_id_set_index(id, 0);
  snd_mixer_elem_t* elem = snd_mixer_find_selem(Mixer, id);
  return elem != nullptr && snd_mixer_selem_has_playback_volume(elem) ? elem : nullptr;
}

snd_mixer_elem_t* VolumeElement(snd_mixer_t* Mixer, TVolumeFamily Family) {
  switch (Family) {
    case vfAux:
      return FindElement(Mixer, "CD");
    case vfWave:
      if (auto* pcm = FindElement(Mixer, "PCM")) return pcm;
      return FindElement(Mixer, "Master");
    case vfMidi:
      return FindElement(Mixer, "Synth");
  }
  return nullptr;
}

// An opened mixer and its volume element; Element is null when the device has none.
struct TVolumeAccess {
  MMRESULT Result = MMSYSERR_NOERROR;
  TMixer Mixer;
  snd_mixer_elem_t* Element = nullptr;
  long Min = 0, Max = 0;
};

TVolumeAccess OpenVolume(TVolumeFamily Family, UINT DeviceID) {
  TVolumeAccess access;
  const std::string name = MixerOf(Family, DeviceID);
  if (name.empty()) {
    access.Result = MMSYSERR_BADDEVICEID;
    return access;
  }
  access.Mixer = OpenMixer(name);
  if (!access.Mixer) {
    access.Result = MMSYSERR_ERROR;
    return access;
  }
  access.Element = VolumeElement(access.Mixer.get(), Family);
  if (access.Element == nullptr ||
      snd_mixer_selem_get_playback_volume_range(access.Element, &access.Min, &access.Max) < 0 ||
      access.Max <= access.Min) {
    access.Element = nullptr;
    access.Result = MMSYSERR_NOTSUPPORTED;
  }
  return access;
}

// 0..0xFFFF onto Min..Max and back, rounding to the nearest step: over a range of at least
// 0xFFFF steps a level written reads back unchanged.
long ToElement(WORD Level, long Min, long Max) {
  const int64_t span = int64_t(Max) - Min;
  return static_cast<long>(Min + (int64_t(Level) * span + 0x7FFF) / 0xFFFF);
}
WORD FromElement(long Value, long Min, long Max) {
  const int64_t span = int64_t(Max) - Min;
  const int64_t v = std::clamp<int64_t>(int64_t(Value) - Min, 0, span);
  return static_cast<WORD>((v * 0xFFFF + span / 2) / span);
}

MMRESULT GetVolume(TVolumeFamily Family, UINT DeviceID, DWORD* Volume) {
  if (Volume == nullptr) return MMSYSERR_INVALPARAM;
  TVolumeAccess access = OpenVolume(Family, DeviceID);
  if (access.Result != MMSYSERR_NOERROR) return access.Result;
  long left = 0, right = 0;
  if (snd_mixer_selem_get_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_LEFT, &left) < 0)
    return MMSYSERR_ERROR;
  if (snd_mixer_selem_is_playback_mono(access.Element))
    right = left;
  else if (snd_mixer_selem_get_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_RIGHT, &right) <
           0)
    return MMSYSERR_ERROR;
  *Volume = FromElement(left, access.Min, access.Max) |
            DWORD(FromElement(right, access.Min, access.Max)) << 16;
  return MMSYSERR_NOERROR;
}

MMRESULT SetVolume(TVolumeFamily Family, UINT DeviceID, DWORD Volume) {
  TVolumeAccess access = OpenVolume(Family, DeviceID);
  if (access.Result != MMSYSERR_NOERROR) return access.Result;
  const WORD left = Volume & 0xFFFF, right = Volume >> 16;
  int err;
  if (snd_mixer_selem_is_playback_mono(access.Element)) {
    err = snd_mixer_selem_set_playback_volume_all(
        access.Element, ToElement(WORD((left + right + 1) / 2), access.Min, access.Max));
  } else {
    err = snd_mixer_selem_set_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_LEFT,
                                              ToElement(left, access.Min, access.Max));
    if (err >= 0)
      err = snd_mixer_selem_set_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_RIGHT,
                                                ToElement(right, access.Min, access.Max));
  }
  return err < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

// Fills the name and the volume bits shared by the three capability records; copies at most
// Size bytes of it to Caps.
template <class TCaps>
MMRESULT GetCaps(TVolumeFamily Family, UINT DeviceID, TCaps* Caps, UINT Size, DWORD VolumeBit,
                 DWORD LRVolumeBit, TCaps Record) {
  if (Caps == nullptr) return MMSYSERR_INVALPARAM;
  const std::string name = MixerOf(Family, DeviceID);
  if (name.empty()) return MMSYSERR_BADDEVICEID;
  std::snprintf(Record.szPname, sizeof Record.szPname, "%s", name.c_str());
  TVolumeAccess access = OpenVolume(Family, DeviceID);
  if (access.Element != nullptr) {
    Record.dwSupport |= VolumeBit;
    if (!snd_mixer_selem_is_playback_mono(access.Element)) Record.dwSupport |= LRVolumeBit;
  }
  std::memcpy(Caps, &Record, std::min<size_t>(Size, sizeof Record));
  return MMSYSERR_NOERROR;
}

}  // namespace
}  // namespace sound_impl

UINT auxGetNumDevs() {
  return static_cast<UINT>(Mixers().size());
}
UINT midiOutGetNumDevs() {
  return static_cast<UINT>(Mixers().size());
}

MMRESULT auxGetDevCapsA(UINT uDeviceID, AUXCAPSA* pac, UINT cbac) {
  AUXCAPSA record{};
  record.wTechnology = AUXCAPS_AUXIN;
  return GetCaps(vfAux, uDeviceID, pac, cbac, AUXCAPS_VOLUME, AUXCAPS_LRVOLUME, record);
}
MMRESULT waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
  WAVEOUTCAPSA record{};
  record.wChannels = 2;
  return GetCaps(vfWave, uDeviceID, pwoc, cbwoc, WAVECAPS_VOLUME, WAVECAPS_LRVOLUME, record);
}
MMRESULT midiOutGetDevCapsA(UINT uDeviceID, MIDIOUTCAPSA* pmoc, UINT cbmoc) {
  MIDIOUTCAPSA record{};
  record.wTechnology = MOD_SWSYNTH;
  record.wChannelMask = 0xFFFF;
  return GetCaps(vfMidi, uDeviceID, pmoc, cbmoc, MIDICAPS_VOLUME, MIDICAPS_LRVOLUME, record);
}

MMRESULT auxGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  return GetVolume(vfAux, uDeviceID, pdwVolume);
}
MMRESULT auxSetVolume(UINT uDeviceID, DWORD dwVolume) {
  return SetVolume(vfAux, uDeviceID, dwVolume);
}
MMRESULT waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  return GetVolume(vfWave, uDeviceID, pdwVolume);
}
MMRESULT waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
  return SetVolume(vfWave, uDeviceID, dwVolume);
}
MMRESULT midiOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  return GetVolume(vfMidi, uDeviceID, pdwVolume);
}
MMRESULT midiOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
  return SetVolume(vfMidi, uDeviceID, dwVolume);
}
