// The wave and MIDI output volumes by device number (MMSystem.h): the system's call with the
// number in place of a handle, and where that is refused, the volume control of the device's
// line on its mixer.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "platform/sound/VolumeLevels.h"

namespace {

// Where a device's volume sits on its mixer: the mixer is opened on the device (OpenFlag), and
// the volume is that of the line the device plays into (the speakers), else of the device's own
// source line. The speakers come first: Wine's mixer takes a value for the source line's volume
// but neither reads it back nor applies it, while its speakers' volume scales the device's sound.
struct TMixerPlace {
  DWORD OpenFlag;
  DWORD DestinationLine;
  DWORD SourceLine;
};
constexpr TMixerPlace WaveOutPlace{MIXER_OBJECTF_WAVEOUT, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                   MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT};
constexpr TMixerPlace MidiOutPlace{MIXER_OBJECTF_MIDIOUT, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                   MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER};

class TMixer {
 public:
  TMixer(UINT DeviceID, DWORD OpenFlag) : FResult(mixerOpen(&FHandle, DeviceID, 0, 0, OpenFlag)) {}
  ~TMixer() {
    if (FResult == MMSYSERR_NOERROR) mixerClose(FHandle);
  }
  TMixer(const TMixer&) = delete;
  TMixer& operator=(const TMixer&) = delete;

  MMRESULT Result() const { return FResult; }
  HMIXEROBJ Object() const { return reinterpret_cast<HMIXEROBJ>(FHandle); }

 private:
  HMIXER FHandle = nullptr;
  MMRESULT FResult;
};

// A line's volume control: its id, the channels it sets apiece (1 for a uniform control) and
// its range.
struct TVolumeSlot {
  DWORD ControlID;
  DWORD Channels;
  DWORD Minimum;
  DWORD Maximum;
};

std::optional<TVolumeSlot> VolumeOfLine(const TMixer& Mixer, DWORD ComponentType) {
  MIXERLINEW line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = ComponentType;
  if (mixerGetLineInfoW(Mixer.Object(), &line,
                        MIXER_GETLINEINFOF_COMPONENTTYPE | MIXER_OBJECTF_HMIXER) !=
      MMSYSERR_NOERROR)
    return std::nullopt;
  MIXERCONTROLW control{};
  control.cbStruct = sizeof control;
  MIXERLINECONTROLSW controls{};
  controls.cbStruct = sizeof controls;
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof control;
  controls.pamxctrl = &control;
  if (mixerGetLineControlsW(Mixer.Object(), &controls,
                            MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_HMIXER) !=
      MMSYSERR_NOERROR)
    return std::nullopt;
  const bool uniform = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) != 0;
  const DWORD channels = uniform ? 1 : std::max<DWORD>(1, line.cChannels);
  if (control.Bounds.dwMaximum <= control.Bounds.dwMinimum) return std::nullopt;
  return TVolumeSlot{control.dwControlID, channels, control.Bounds.dwMinimum,
                     control.Bounds.dwMaximum};
}

std::optional<TVolumeSlot> FindVolume(const TMixer& Mixer, const TMixerPlace& Place) {
  if (auto slot = VolumeOfLine(Mixer, Place.DestinationLine)) return slot;
  return VolumeOfLine(Mixer, Place.SourceLine);
}

// Reads or writes the control's channels (MIXER_GETCONTROLDETAILSF_VALUE or _SETCONTROLDETAILSF_).
MMRESULT ControlValues(const TMixer& Mixer, const TVolumeSlot& Slot,
                       std::vector<MIXERCONTROLDETAILS_UNSIGNED>& Values, bool Write) {
  Values.resize(Slot.Channels);
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = Slot.ControlID;
  details.cChannels = Slot.Channels;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = Values.data();
  return Write ? mixerSetControlDetails(Mixer.Object(), &details,
                                        MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER)
               : mixerGetControlDetailsW(Mixer.Object(), &details,
                                         MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER);
}

WORD LevelOf(const TVolumeSlot& Slot, DWORD Value) {
  return VolumeFromControl(Value, Slot.Minimum, Slot.Maximum);
}

DWORD ValueOf(const TVolumeSlot& Slot, WORD Level) {
  return static_cast<DWORD>(VolumeToControl(Level, Slot.Minimum, Slot.Maximum));
}

MMRESULT MixerGetVolume(UINT DeviceID, const TMixerPlace& Place, DWORD* Volume) {
  const TMixer mixer(DeviceID, Place.OpenFlag);
  if (mixer.Result() != MMSYSERR_NOERROR) return mixer.Result();
  const auto slot = FindVolume(mixer, Place);
  if (!slot) return MMSYSERR_NOTSUPPORTED;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values;
  if (const MMRESULT result = ControlValues(mixer, *slot, values, false);
      result != MMSYSERR_NOERROR)
    return result;
  // A mono control reports its one level on both sides.
  const WORD left = LevelOf(*slot, values[0].dwValue);
  const WORD right = values.size() > 1 ? LevelOf(*slot, values[1].dwValue) : left;
  *Volume = PackVolume(left, right);
  return MMSYSERR_NOERROR;
}

MMRESULT MixerSetVolume(UINT DeviceID, const TMixerPlace& Place, DWORD Volume) {
  const TMixer mixer(DeviceID, Place.OpenFlag);
  if (mixer.Result() != MMSYSERR_NOERROR) return mixer.Result();
  const auto slot = FindVolume(mixer, Place);
  if (!slot) return MMSYSERR_NOTSUPPORTED;
  const WORD left = LeftVolume(Volume), right = RightVolume(Volume), mean = MeanVolume(Volume);
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(slot->Channels);
  // A mono control takes the mean; channels beyond the first two do too.
  for (size_t i = 0; i < values.size(); ++i)
    values[i].dwValue = ValueOf(*slot, values.size() == 1 ? mean
                                       : i == 0           ? left
                                       : i == 1           ? right
                                                          : mean);
  return ControlValues(mixer, *slot, values, true);
}

template <class THandle>
THandle HandleOf(UINT DeviceID) {
  return reinterpret_cast<THandle>(static_cast<UINT_PTR>(DeviceID));
}

}  // namespace

MMRESULT waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  if (pdwVolume == nullptr) return MMSYSERR_INVALPARAM;
  DWORD volume = 0;
  if (waveOutGetVolume(HandleOf<HWAVEOUT>(uDeviceID), &volume) == MMSYSERR_NOERROR) {
    *pdwVolume = volume;
    return MMSYSERR_NOERROR;
  }
  return MixerGetVolume(uDeviceID, WaveOutPlace, pdwVolume);
}

MMRESULT waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
  if (waveOutSetVolume(HandleOf<HWAVEOUT>(uDeviceID), dwVolume) == MMSYSERR_NOERROR)
    return MMSYSERR_NOERROR;
  return MixerSetVolume(uDeviceID, WaveOutPlace, dwVolume);
}

MMRESULT midiOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  if (pdwVolume == nullptr) return MMSYSERR_INVALPARAM;
  DWORD volume = 0;
  if (midiOutGetVolume(HandleOf<HMIDIOUT>(uDeviceID), &volume) == MMSYSERR_NOERROR) {
    *pdwVolume = volume;
    return MMSYSERR_NOERROR;
  }
  return MixerGetVolume(uDeviceID, MidiOutPlace, pdwVolume);
}

MMRESULT midiOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
  if (midiOutSetVolume(HandleOf<HMIDIOUT>(uDeviceID), dwVolume) == MMSYSERR_NOERROR)
    return MMSYSERR_NOERROR;
  return MixerSetVolume(uDeviceID, MidiOutPlace, dwVolume);
}
