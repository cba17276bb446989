// The volume control on the headless backend, against the real ALSA mixer of MixerTestEnv.h:
// the wave level is the private server's sink volume, the CD level its source volume, and there
// is no MIDI device with a volume control.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/Volumes.h"
#include "platform/sound/MMSystem.h"
#include "tests/support/FormsFixture.h"
#include "tests/support/MixerTestEnv.h"

namespace {

TMixerEnv Env;  // before the first ALSA call

DWORD WaveDevice() {
  DWORD volume = 0xDEADBEEF;
  EXPECT_EQ(waveOutGetVolume(0, &volume), MMSYSERR_NOERROR);
  return volume;
}
DWORD AuxDevice() {
  DWORD volume = 0xDEADBEEF;
  EXPECT_EQ(auxGetVolume(0, &volume), MMSYSERR_NOERROR);
  return volume;
}

class VolumesTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    ASSERT_EQ(waveOutSetVolume(0, 0x30003000), MMSYSERR_NOERROR);
    ASSERT_EQ(auxSetVolume(0, 0x20002000), MMSYSERR_NOERROR);
    Volume = new TVolumeControl(Form);
    Slider = NewSlider();
  }
  TSlider* NewSlider(TComponent* Owner = nullptr) {
    auto* slider = new TSlider(Owner != nullptr ? Owner : Form);
    slider->SetParent(Form);
    return slider;
  }
  TVolumeControl* Volume = nullptr;
  TSlider* Slider = nullptr;
};

TEST_F(VolumesTest, ChoosesTheFirstDeviceWithAVolumeControlOfEachFamily) {
  EXPECT_EQ(Volume->DeviceID(TVolumeControl::CDIndex), 0);
  EXPECT_EQ(Volume->DeviceID(TVolumeControl::WaveIndex), 0);
  EXPECT_EQ(Volume->DeviceID(TVolumeControl::MidiIndex), -1);
  EXPECT_EQ(Volume->Interval(), 500);
  EXPECT_EQ(Volume->WaveVolume(), 0x30);  // (0x3000 + 0x3000) >> 9
  EXPECT_EQ(Volume->CDVolume(), 0x20);
  // Without a device the level reads 0 and writes go nowhere.
  Volume->SetMidiVolume(200);
  EXPECT_EQ(Volume->MidiVolume(), 0);
}

TEST_F(VolumesTest, WritingALevelSetsBothChannelsAtOnceAndTheSliderFollowsAtTheNextTick) {
  Volume->SetWaveTrackBar(Slider);
  EXPECT_EQ(Slider->MinValue(), 0);
  EXPECT_EQ(Slider->MaxValue(), 255);
  EXPECT_EQ(Slider->Value(), 0x30);
  Volume->SetWaveVolume(100);
  EXPECT_EQ(WaveDevice(), 0x64006400u);
  const long channel = std::lround(0x6400 * 65536.0 / 0xFFFF);
  EXPECT_EQ(ServerVolume("sink", MixerSink), std::pair(channel, channel));
  EXPECT_EQ(Slider->Value(), 0x30);
  Backend->AdvanceTime(500);
  EXPECT_EQ(Slider->Value(), 100);
  // 255 goes out as 0xFF00 on each channel and reads back as 255.
  Volume->SetWaveVolume(255);
  EXPECT_EQ(WaveDevice(), 0xFF00FF00u);
  EXPECT_EQ(Volume->WaveVolume(), 255);
}

TEST_F(VolumesTest, ALevelChangedElsewhereIsShownAndWrittenBackEvenOnBothChannels) {
  Volume->SetWaveTrackBar(Slider);
  ASSERT_EQ(Slider->Value(), 0x30);
  ASSERT_EQ(waveOutSetVolume(0, 0x0000FFFF), MMSYSERR_NOERROR);  // left full, right off
  Backend->AdvanceTime(499);
  EXPECT_EQ(Slider->Value(), 0x30);
  EXPECT_EQ(WaveDevice(), 0x0000FFFFu);
  Backend->AdvanceTime(1);
  EXPECT_EQ(Slider->Value(), 127);
  EXPECT_EQ(WaveDevice(), 0x7F007F00u);
}

TEST_F(VolumesTest, TheFirstBindingShowsTheLevelWithoutWritingIt) {
  ASSERT_EQ(waveOutSetVolume(0, 0xFFFF0000), MMSYSERR_NOERROR);
  Volume->SetWaveTrackBar(Slider);
  EXPECT_EQ(Slider->Value(), 127);
  EXPECT_EQ(WaveDevice(), 0xFFFF0000u);
}

TEST_F(VolumesTest, MovingTheSliderWritesEveryLevelItIsBoundTo) {
  Volume->SetCDTrackBar(Slider);
  Volume->SetWaveTrackBar(Slider);
  Slider->SetValue(200);
  EXPECT_EQ(WaveDevice(), 0xC800C800u);
  EXPECT_EQ(AuxDevice(), 0xC800C800u);
  // By the user's keys too.
  Slider->SetFocus();
  Backend->PressKey(*Form, VK_LEFT);
  EXPECT_EQ(Slider->Value(), 190);
  EXPECT_EQ(WaveDevice(), 0xBE00BE00u);
  EXPECT_EQ(AuxDevice(), 0xBE00BE00u);
}

TEST_F(VolumesTest, ASliderWithoutADeviceShowsZeroAndWritesNothing) {
  Slider->SetValue(80);
  Volume->SetMidiTrackBar(Slider);
  EXPECT_EQ(Slider->MaxValue(), 255);
  EXPECT_EQ(Slider->Value(), 0);
  Slider->SetValue(150);
  Backend->AdvanceTime(500);
  EXPECT_EQ(Slider->Value(), 0);
  EXPECT_EQ(WaveDevice(), 0x30003000u);
  EXPECT_EQ(AuxDevice(), 0x20002000u);
}

TEST_F(VolumesTest, BindingTheSameSliderAgainDoesNotRefreshButAnotherBindingDoes) {
  Volume->SetWaveTrackBar(Slider);
  ASSERT_EQ(waveOutSetVolume(0, 0x50005000), MMSYSERR_NOERROR);
  Volume->SetWaveTrackBar(Slider);
  EXPECT_EQ(Slider->Value(), 0x30);
  Volume->SetCDTrackBar(NewSlider());
  EXPECT_EQ(Slider->Value(), 0x50);
  EXPECT_EQ(Volume->CDTrackBar()->Value(), 0x20);
}

TEST_F(VolumesTest, TheIntervalSetsThePollAndZeroStopsIt) {
  Volume->SetWaveTrackBar(Slider);
  Volume->SetInterval(200);
  ASSERT_EQ(waveOutSetVolume(0, 0x50005000), MMSYSERR_NOERROR);
  Backend->AdvanceTime(200);
  EXPECT_EQ(Slider->Value(), 0x50);
  Volume->SetInterval(0);
  ASSERT_EQ(waveOutSetVolume(0, 0x60006000), MMSYSERR_NOERROR);
  Backend->AdvanceTime(5000);
  EXPECT_EQ(Slider->Value(), 0x50);
}

TEST_F(VolumesTest, NoSliderKeepsAHandlerIntoAnUnboundOrDestroyedControl) {
  Volume->SetCDTrackBar(Slider);
  // The second binding's refresh moves the slider to the wave level, which goes to both.
  Volume->SetWaveTrackBar(Slider);
  EXPECT_EQ(AuxDevice(), 0x30003000u);
  ASSERT_TRUE(Slider->OnChange);
  // Still bound at the wave level: it keeps its handler and writes there only.
  Volume->SetCDTrackBar(nullptr);
  ASSERT_TRUE(Slider->OnChange);
  Slider->SetValue(10);
  EXPECT_EQ(WaveDevice(), 0x0A000A00u);
  EXPECT_EQ(AuxDevice(), 0x30003000u);
  // Replaced: bound nowhere, so no handler.
  TSlider* other = NewSlider();
  Volume->SetWaveTrackBar(other);
  EXPECT_FALSE(Slider->OnChange);
  EXPECT_EQ(other->Value(), 10);
  ASSERT_TRUE(other->OnChange);
  delete Volume;
  EXPECT_FALSE(other->OnChange);
  other->SetValue(99);  // reaches nothing
  EXPECT_EQ(WaveDevice(), 0x0A000A00u);
}

TEST_F(VolumesTest, AFreedSliderIsForgottenWhoeverOwnedIt) {
  TComponent* elsewhere = new TComponent(Application);
  TSlider* foreign = NewSlider(elsewhere);
  Volume->SetWaveTrackBar(foreign);
  Volume->SetCDTrackBar(Slider);
  delete elsewhere;
  EXPECT_EQ(Volume->WaveTrackBar(), nullptr);
  delete Slider;
  EXPECT_EQ(Volume->CDTrackBar(), nullptr);
  Backend->AdvanceTime(1000);  // no tick touches a freed slider
}

// Last: it stops the server for the rest of the program.
TEST_F(VolumesTest, ZZ_ADeviceThatStopsAnsweringReadsZero) {
  Volume->SetWaveTrackBar(Slider);
  ASSERT_EQ(Slider->Value(), 0x30);
  Env.Server.Kill();
  EXPECT_EQ(Volume->WaveVolume(), 0);
  Backend->AdvanceTime(500);
  EXPECT_EQ(Slider->Value(), 0);
}

}  // namespace
