// The volume control of the Windows build on a real sound server: the slider it binds moves the
// wave output volume (through the wave volume by device number, which falls back to the device's
// mixer line under Wine) and follows a volume changed elsewhere at the next poll.
#include <gtest/gtest.h>

#include "controls/Volumes.h"
#include "platform/sound/MMSystem.h"
#include "tests/support/FormsFixture.h"
#include "tests/support/Services.h"
#include "tests/windows/sound/SoundServer.h"

namespace {

DWORD WaveVolume() {
  DWORD volume = 0xDEADBEEF;
  EXPECT_EQ(waveOutGetVolume(0u, &volume), MMSYSERR_NOERROR);
  return volume;
}

class WindowsVolumeControl : public FormsTest {
 protected:
  void SetUp() override {
    REQUIRE_SERVICE(!sound_test::UnixDir().empty(), sound_test::NoServerReason);
    FormsTest::SetUp();
    ASSERT_EQ(waveOutSetVolume(0u, DWORD{0x30003000}), MMSYSERR_NOERROR);
    Volume = new TVolumeControl(Form);
    Slider = new TSlider(Form);
    Slider->SetParent(Form);
  }
  TVolumeControl* Volume = nullptr;
  TSlider* Slider = nullptr;
};

TEST_F(WindowsVolumeControl, TheSliderMovesTheWaveVolumeAndFollowsAChangeElsewhere) {
  ASSERT_EQ(Volume->DeviceID(TVolumeControl::WaveIndex), 0) << "no wave output with a volume";
  Volume->SetWaveTrackBar(Slider);
  EXPECT_EQ(Slider->Value(), 0x30);  // (0x3000 + 0x3000) >> 9

  // The user moves the slider: the device takes the level on both channels.
  Slider->SetValue(200);
  EXPECT_EQ(WaveVolume(), 0xC800C800u);
  EXPECT_EQ(Volume->WaveVolume(), 200);

  // Another program turns the volume down: the slider shows it after the next poll.
  ASSERT_EQ(waveOutSetVolume(0u, DWORD{0x10001000}), MMSYSERR_NOERROR);
  EXPECT_EQ(Slider->Value(), 200);
  Backend->AdvanceTime(TVolumeControl::DefaultInterval);
  EXPECT_EQ(Slider->Value(), 0x10);
}

}  // namespace
