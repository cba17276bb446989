// The aux, wave output and MIDI output volumes and device capabilities, over the ALSA mixer.
#include "platform/sound/linux/Mixer.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/rtl/SysUtils.h"
#include "platform/sound/VolumeLevels.h"
#include "platform/sound/linux/AlsaDevices.h"

using namespace sound_impl;

namespace sound_impl {
namespace {

struct TMixerCloser {
  void operator()(snd_mixer_t* Mixer) const { snd_mixer_close(Mixer); }
};
using TMixer = std::unique_ptr<snd_mixer_t, TMixerCloser>;

struct TDirCloser {
  void operator()(DIR* Dir) const { closedir(Dir); }
};

// A descriptor as the open of a mixer left it: its number and the object it referred to.
struct TDescriptor {
  int Fd;
  dev_t Device;
  ino_t Inode;
};

// The sockets and character devices open in the process: what a mixer keeps to talk to its
// sound server or card.
std::vector<TDescriptor> ChannelDescriptors() {
  std::vector<TDescriptor> found;
  std::unique_ptr<DIR, TDirCloser> dir(opendir("/proc/self/fd"));
  if (!dir) return found;
  while (const dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir.get())) continue;
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)))
      found.push_back({static_cast<int>(fd), st.st_dev, st.st_ino});
  }
  return found;
}

bool SameObject(const TDescriptor& A, const TDescriptor& B) {
  return A.Fd == B.Fd && A.Device == B.Device && A.Inode == B.Inode;
}

// An open mixer with its simple elements loaded, and the descriptors its open created: its
// connection to the sound server or its card. Those tell at once that the other end went away (a
// server killed hangs up its sockets before anyone can see it gone), where the mixer's own calls
// learn of it only once a thread of the sound server's client library has noticed.
struct TOpenMixer {
  TMixer Mixer;
  std::vector<TDescriptor> Channels;
};

std::optional<TOpenMixer> OpenMixer(const std::string& Name) {
  const std::vector<TDescriptor> before = ChannelDescriptors();
  snd_mixer_t* raw = nullptr;
  if (snd_mixer_open(&raw, 0) < 0) return std::nullopt;
  TOpenMixer open{TMixer(raw), {}};
  if (snd_mixer_attach(raw, Name.c_str()) < 0 ||
      snd_mixer_selem_register(raw, nullptr, nullptr) < 0 || snd_mixer_load(raw) < 0)
    return std::nullopt;
  for (const TDescriptor& d : ChannelDescriptors())
    if (std::none_of(before.begin(), before.end(),
                     [&](const TDescriptor& b) { return SameObject(b, d); }))
      open.Channels.push_back(d);
  return open;
}

// Whether the mixer's other end has gone: a channel hung up or failed, the mixer's poll
// descriptors say so, or it cannot take its pending events. Handles those events otherwise, so
// that its elements hold the values set elsewhere. Never blocks.
bool MixerGone(TOpenMixer& Open) {
  // A descriptor closed and perhaps reused since is no longer the mixer's: it is left out.
  std::erase_if(Open.Channels, [](const TDescriptor& d) {
    struct stat st;
    return fstat(d.Fd, &st) != 0 || st.st_dev != d.Device || st.st_ino != d.Inode;
  });
  std::vector<pollfd> fds;
  for (const TDescriptor& d : Open.Channels) fds.push_back({d.Fd, 0, 0});
  if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0 &&
      std::any_of(fds.begin(), fds.end(),
                  [](const pollfd& p) { return p.revents & (POLLERR | POLLHUP); }))
    return true;
  snd_mixer_t* mixer = Open.Mixer.get();
  const int count = snd_mixer_poll_descriptors_count(mixer);
  if (count > 0) {
    std::vector<pollfd> own(static_cast<size_t>(count));
    unsigned short revents = 0;
    if (snd_mixer_poll_descriptors(mixer, own.data(), own.size()) < 0) return true;
    poll(own.data(), own.size(), 0);
    if (snd_mixer_poll_descriptors_revents(mixer, own.data(), own.size(), &revents) < 0 ||
        (revents & (POLLERR | POLLHUP)))
      return true;
  }
  return snd_mixer_handle_events(mixer) < 0;
}

// The mixers the volume calls use, each opened once and kept open until its other end goes away
// or the process ends. One lock serialises every use of them: the calls may come from any thread.
// An open runs on a thread of its own and is waited for OpenAnswerMs at most, without the lock: a
// sound server that does not answer leaves the volume unknown for now, and the next call after
// that open has ended takes the mixer it opened.
class TMixers {
 public:
  // Runs Work(mixer) with the named mixer open and its pending events handled, and returns what it
  // returns. MMSYSERR_ERROR when the mixer cannot be had; a Work that returns MMSYSERR_ERROR (a
  // call of the mixer failed) closes it too.
  template <class TWork>
  MMRESULT With(const std::string& Name, TWork Work) {
    std::optional<TOpening> opening;
    {
      std::lock_guard lock(FLock);
      TSlot& slot = FSlots[Name];
      if (slot.Open && MixerGone(*slot.Open)) Close(slot);
      if (slot.Open) return Use(slot, Work);
      if (!slot.Opening) {
        if (std::chrono::steady_clock::now() < slot.NextOpen) return MMSYSERR_ERROR;
        slot.Opening.emplace([Name] { return OpenMixer(Name); });
        slot.WaitedOut = false;
      }
      // An open that one wait has given up on is not waited for again.
      if (slot.WaitedOut && !slot.Opening->Ready()) return MMSYSERR_ERROR;
      opening = slot.Opening;
    }
    const bool answered = opening->WaitFor(OpenAnswerMs);
    std::lock_guard lock(FLock);
    TSlot& slot = FSlots[Name];
    if (!slot.Open && slot.Opening && slot.Opening->Ready()) {
      slot.Open = slot.Opening->Take();
      slot.Opening.reset();
      if (!slot.Open) slot.NextOpen = std::chrono::steady_clock::now() + Retry;
    } else if (!answered && slot.Opening) {
      slot.WaitedOut = true;
    }
    return slot.Open ? Use(slot, Work) : MMSYSERR_ERROR;
  }

  // Whether an open of the named mixer is under way, or its answer not yet taken.
  bool Opening(const std::string& Name) {
    std::lock_guard lock(FLock);
    const auto slot = FSlots.find(Name);
    return slot != FSlots.end() && slot->second.Opening.has_value();
  }

 private:
  static constexpr std::chrono::milliseconds Retry{MixerRetryMs};
  using TOpening = TPendingAnswer<std::optional<TOpenMixer>>;
  struct TSlot {
    std::optional<TOpenMixer> Open;
    std::optional<TOpening> Opening;                   // an open under way
    bool WaitedOut = false;                            // a wait for Opening gave up
    std::chrono::steady_clock::time_point NextOpen{};  // no open before then
  };
  template <class TWork>
  MMRESULT Use(TSlot& Slot, TWork& Work) {
    const MMRESULT result = Work(Slot.Open->Mixer.get());
    if (result == MMSYSERR_ERROR) Close(Slot);
    return result;
  }
  void Close(TSlot& Slot) {
    Slot.Open.reset();
    Slot.NextOpen = std::chrono::steady_clock::now() + Retry;
  }

  std::mutex FLock;
  std::map<std::string, TSlot> FSlots;  // guarded by FLock
};

TMixers& OpenMixers() {
  static TMixers mixers;  // closes them at exit
  return mixers;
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

// A mixer's volume element for a device family, with its range; Element is null when the mixer
// has none.
struct TVolumeElement {
  snd_mixer_elem_t* Element = nullptr;
  long Min = 0, Max = 0;
};

TVolumeElement VolumeOf(snd_mixer_t* Mixer, TVolumeFamily Family) {
  TVolumeElement v;
  v.Element = VolumeElement(Mixer, Family);
  if (v.Element != nullptr &&
      (snd_mixer_selem_get_playback_volume_range(v.Element, &v.Min, &v.Max) < 0 || v.Max <= v.Min))
    v.Element = nullptr;
  return v;
}

// Runs Work(element) on the device's volume element: MMSYSERR_BADDEVICEID without the device,
// MMSYSERR_ERROR without its mixer, MMSYSERR_NOTSUPPORTED without the element.
template <class TWork>
MMRESULT WithVolume(TVolumeFamily Family, UINT DeviceID, TWork Work) {
  const std::string name = MixerOf(Family, DeviceID);
  if (name.empty()) return MMSYSERR_BADDEVICEID;
  return OpenMixers().With(name, [&](snd_mixer_t* Mixer) {
    const TVolumeElement v = VolumeOf(Mixer, Family);
    return v.Element != nullptr ? Work(v) : MMSYSERR_NOTSUPPORTED;
  });
}

MMRESULT GetVolume(TVolumeFamily Family, UINT DeviceID, DWORD* Volume) {
  if (Volume == nullptr) return MMSYSERR_INVALPARAM;
  return WithVolume(Family, DeviceID, [&](const TVolumeElement& v) {
    long left = 0, right = 0;
    if (snd_mixer_selem_get_playback_volume(v.Element, SND_MIXER_SCHN_FRONT_LEFT, &left) < 0)
      return MMSYSERR_ERROR;
    if (snd_mixer_selem_is_playback_mono(v.Element))
      right = left;
    else if (snd_mixer_selem_get_playback_volume(v.Element, SND_MIXER_SCHN_FRONT_RIGHT, &right) < 0)
      return MMSYSERR_ERROR;
    *Volume =
        PackVolume(VolumeFromControl(left, v.Min, v.Max), VolumeFromControl(right, v.Min, v.Max));
    return MMSYSERR_NOERROR;
  });
}

MMRESULT SetVolume(TVolumeFamily Family, UINT DeviceID, DWORD Volume) {
  return WithVolume(Family, DeviceID, [&](const TVolumeElement& v) {
    const auto onElement = [&](WORD Level) { return VolumeToControl(Level, v.Min, v.Max); };
    int err;
    if (snd_mixer_selem_is_playback_mono(v.Element)) {
      err = snd_mixer_selem_set_playback_volume_all(v.Element, onElement(MeanVolume(Volume)));
    } else {
      err = snd_mixer_selem_set_playback_volume(v.Element, SND_MIXER_SCHN_FRONT_LEFT,
                                                onElement(LeftVolume(Volume)));
      if (err >= 0)
        err = snd_mixer_selem_set_playback_volume(v.Element, SND_MIXER_SCHN_FRONT_RIGHT,
                                                  onElement(RightVolume(Volume)));
    }
    return err < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
  });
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
  WithVolume(Family, DeviceID, [&](const TVolumeElement& v) {
    Record.dwSupport |= VolumeBit;
    if (!snd_mixer_selem_is_playback_mono(v.Element)) Record.dwSupport |= LRVolumeBit;
    return MMSYSERR_NOERROR;
  });
  std::memcpy(Caps, &Record, std::min<size_t>(Size, sizeof Record));
  return MMSYSERR_NOERROR;
}

}  // namespace

const std::vector<std::string>& Mixers() {
  static const std::vector<std::string> names = [] {
    QuietAlsa();
    std::vector<std::string> n;
    // A "default" that has not answered waits for a sound server, so it is there.
    if (OpenMixers().With("default", [](snd_mixer_t*) { return MMSYSERR_NOERROR; }) ==
            MMSYSERR_NOERROR ||
        OpenMixers().Opening("default"))
      n.push_back("default");
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) n.push_back(Format("hw:%d", card));
    return n;
  }();
  return names;
}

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
