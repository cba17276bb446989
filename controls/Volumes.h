// The volume control: a non-visual component that ties three sound levels of the machine (the
// CD line, the wave output and the MIDI output) to sliders.
//
// Each level is a byte, 0..255, read from and written to a device through the multimedia volume
// calls. A device volume packs the left channel in its low 16 bits and the right channel in its
// high 16 bits; the level read is (left + right) >> 9 and a level written puts level << 8 on
// both channels, so a level written reads back unchanged.
//
// A poll timer, owned by the control and running from its creation, re-reads every level that
// has a slider bound and sets the slider to it; the control is the slider's OnChange handler,
// so moving a slider (or a poll that moved it) writes the slider's value to its device.
//
// Levels are addressed by index: 0 CD (the first aux device with a volume control), 1 wave (the
// first wave output device with one), 2 MIDI (the first MIDI output device with one). The
// devices are chosen once, at creation. A level without a device reads 0 and ignores writes.
//
// Sliders are not owned. The control asks every bound slider for a removal notice, so a slider
// freed while bound is forgotten whoever owns it, and no slider keeps a handler into the control
// once it is unbound or the control is gone. Everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>

#include "controls/slider.h"
#include "platform/classes/Component.h"
#include "platform/forms/ExtCtrls.h"

class TVolumeControl : public TComponent {
 public:
  static constexpr int CDIndex = 0, WaveIndex = 1, MidiIndex = 2;
  // A level runs from Silent to FullLevel; the bound sliders get that range.
  static constexpr uint8_t Silent = 0, FullLevel = 255;
  // The device number of a level without a device.
  static constexpr int NoDevice = -1;
  // The poll period a new control starts with, in milliseconds.
  static constexpr int DefaultInterval = 500;

  explicit TVolumeControl(TComponent* AOwner);
  ~TVolumeControl() override;

  // The poll period in milliseconds; 0 stops the poll. Stored unless 500.
  int Interval() const { return FTimer->Interval(); }
  void SetInterval(int Value) { FTimer->SetInterval(Value); }

  // Live views of the devices, never stored.
  uint8_t CDVolume() const { return ReadVolume(CDIndex); }
  void SetCDVolume(uint8_t Value) { WriteVolume(CDIndex, Value); }
  uint8_t WaveVolume() const { return ReadVolume(WaveIndex); }
  void SetWaveVolume(uint8_t Value) { WriteVolume(WaveIndex, Value); }
  uint8_t MidiVolume() const { return ReadVolume(MidiIndex); }
  void SetMidiVolume(uint8_t Value) { WriteVolume(MidiIndex, Value); }

  // The bound sliders; stored when bound.
  TSlider* CDTrackBar() const { return TrackBar(CDIndex); }
  void SetCDTrackBar(TSlider* Value) { SetTrackBar(CDIndex, Value); }
  TSlider* WaveTrackBar() const { return TrackBar(WaveIndex); }
  void SetWaveTrackBar(TSlider* Value) { SetTrackBar(WaveIndex, Value); }
  TSlider* MidiTrackBar() const { return TrackBar(MidiIndex); }
  void SetMidiTrackBar(TSlider* Value) { SetTrackBar(MidiIndex, Value); }

  // The device's level; 0 when the index has no device or the device does not answer.
  uint8_t ReadVolume(int Index) const;
  // Sets both channels of the index's device to Level << 8; nothing without a device. The bound
  // slider follows at the next poll.
  void WriteVolume(int Index, uint8_t Level);
  TSlider* TrackBar(int Index) const { return FTrackBars.at(static_cast<size_t>(Index)); }
  // Binds Value (or nothing) at the index and refreshes every bound slider at once; binding the
  // slider already bound there does nothing.
  void SetTrackBar(int Index, TSlider* Value);
  // The device number chosen for the index, NoDevice when none.
  int DeviceID(int Index) const { return FDevices.at(static_cast<size_t>(Index)); }

  // The poll: for each bound slider, range 0..255, value from its device, and the control as
  // its OnChange handler.
  void RefreshSliders();
  // The sliders' OnChange: writes the sender's value to every index it is bound at.
  void SliderChanged(TComponent* Sender);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ChooseDevices();
  bool IsBound(const TSlider* Slider) const;
  // Drops the handler and the removal notice of a slider that is bound nowhere any more.
  void Release(TSlider* Slider);

  std::array<int, 3> FDevices{NoDevice, NoDevice, NoDevice};
  std::array<TSlider*, 3> FTrackBars{};
  TTimer* FTimer;
};
