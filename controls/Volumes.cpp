#include "controls/Volumes.h"

#include "platform/classes/Published.h"
#include "platform/sound/MMSystem.h"
#include "platform/sound/VolumeLevels.h"

namespace {

// The first device of a family whose capabilities carry the volume bit, or NoDevice. GetCaps is
// the family's capabilities call (its device number and calling convention differ by system).
template <class TCaps, class TGetCaps>
int FirstWithVolume(UINT Count, TGetCaps GetCaps, DWORD VolumeBit) {
  for (UINT id = 0; id < Count; ++id) {
    TCaps caps{};
    // A failed query leaves the record empty: no volume control.
    GetCaps(id, &caps, sizeof caps);
    if (caps.dwSupport & VolumeBit) return static_cast<int>(id);
  }
  return TVolumeControl::NoDevice;
}

// A level is the high byte of a device volume: the mean of the two sides, rounded down.
uint8_t LevelOf(DWORD Volume) {
  return static_cast<uint8_t>((LeftVolume(Volume) + RightVolume(Volume)) >> 9);
}

DWORD VolumeOf(uint8_t Level) {
  const auto side = static_cast<uint16_t>(Level << 8);
  return PackVolume(side, side);
}

}  // namespace

TVolumeControl::TVolumeControl(TComponent* AOwner) : TComponent(AOwner) {
  FTimer = new TTimer(this);
  FTimer->OnTimer = [this](TComponent*) { RefreshSliders(); };
  FTimer->SetInterval(DefaultInterval);
  ChooseDevices();
}

TVolumeControl::~TVolumeControl() {
  delete FTimer;
  FTimer = nullptr;
  for (TSlider* slider : FTrackBars)
    if (slider != nullptr) slider->OnChange = nullptr;
}

void TVolumeControl::ChooseDevices() {
  FDevices[CDIndex] = FirstWithVolume<AUXCAPSA>(auxGetNumDevs(), auxGetDevCapsA, AUXCAPS_VOLUME);
  FDevices[WaveIndex] =
      FirstWithVolume<WAVEOUTCAPSA>(waveOutGetNumDevs(), waveOutGetDevCapsA, WAVECAPS_VOLUME);
  FDevices[MidiIndex] =
      FirstWithVolume<MIDIOUTCAPSA>(midiOutGetNumDevs(), midiOutGetDevCapsA, MIDICAPS_VOLUME);
}

uint8_t TVolumeControl::ReadVolume(int Index) const {
  const int device = DeviceID(Index);
  if (device == NoDevice) return Silent;
  DWORD volume = 0;  // a failed read counts as silence
  const UINT id = static_cast<UINT>(device);
  switch (Index) {
    case CDIndex:
      auxGetVolume(id, &volume);
      break;
    case WaveIndex:
      waveOutGetVolume(id, &volume);
      break;
    case MidiIndex:
      midiOutGetVolume(id, &volume);
      break;
  }
  return LevelOf(volume);
}

void TVolumeControl::WriteVolume(int Index, uint8_t Level) {
  const int device = DeviceID(Index);
  if (device == NoDevice) return;
  const UINT id = static_cast<UINT>(device);
  switch (Index) {
    case CDIndex:
      auxSetVolume(id, VolumeOf(Level));
      break;
    case WaveIndex:
      waveOutSetVolume(id, VolumeOf(Level));
      break;
    case MidiIndex:
      midiOutSetVolume(id, VolumeOf(Level));
      break;
  }
}

void TVolumeControl::SetTrackBar(int Index, TSlider* Value) {
  TSlider*& slot = FTrackBars.at(static_cast<size_t>(Index));
  if (slot == Value) return;
  TSlider* old = slot;
  slot = Value;
  if (old != nullptr) Release(old);
  if (Value != nullptr) FreeNotification(Value);
  RefreshSliders();
}

void TVolumeControl::RefreshSliders() {
  for (int i = 0; i < 3; ++i) {
    TSlider* slider = FTrackBars[static_cast<size_t>(i)];
    if (slider == nullptr) continue;
    slider->SetMinValue(Silent);
    slider->SetMaxValue(FullLevel);
    slider->SetValue(ReadVolume(i));
    slider->OnChange = [this](TComponent* Sender) { SliderChanged(Sender); };
  }
}

void TVolumeControl::SliderChanged(TComponent* Sender) {
  for (int i = 0; i < 3; ++i) {
    TSlider* slider = FTrackBars[static_cast<size_t>(i)];
    if (slider != nullptr && slider == Sender)
      WriteVolume(i, static_cast<uint8_t>(slider->Value() & 0xFF));
  }
}

bool TVolumeControl::IsBound(const TSlider* Slider) const {
  for (const TSlider* s : FTrackBars)
    if (s == Slider) return true;
  return false;
}

void TVolumeControl::Release(TSlider* Slider) {
  if (IsBound(Slider)) return;
  Slider->OnChange = nullptr;
  // A slider on the same owner still reports its removal through the owner.
  RemoveFreeNotification(Slider);
}

void TVolumeControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  for (TSlider*& slider : FTrackBars)
    if (slider == AComponent) slider = nullptr;
}

// ---- published properties ----

namespace {

// The volumes are live views of the devices and never stored; a stored form that sets one
// writes it to the device. The sliders are references, bound once the whole form is read, and
// stored when bound.
const TClassRegistration<TVolumeControl> VolumeControlClass(
    "TVolumeControl", [](TClassBuilder<TVolumeControl>& c) {
      const auto never = [](TVolumeControl&) { return false; };
      c.Integer("Interval", &TVolumeControl::Interval, &TVolumeControl::SetInterval,
                TVolumeControl::DefaultInterval);
      c.Integer("CDVolume", &TVolumeControl::CDVolume, &TVolumeControl::SetCDVolume)
          .NoDefault()
          .Stored(never);
      c.Component("CDTrackBar", &TVolumeControl::CDTrackBar, &TVolumeControl::SetCDTrackBar);
      c.Integer("WaveVolume", &TVolumeControl::WaveVolume, &TVolumeControl::SetWaveVolume)
          .NoDefault()
          .Stored(never);
      c.Component("WaveTrackBar", &TVolumeControl::WaveTrackBar, &TVolumeControl::SetWaveTrackBar);
      c.Integer("MidiVolume", &TVolumeControl::MidiVolume, &TVolumeControl::SetMidiVolume)
          .NoDefault()
          .Stored(never);
      c.Component("MidiTrackBar", &TVolumeControl::MidiTrackBar, &TVolumeControl::SetMidiTrackBar);
    });

}  // namespace
