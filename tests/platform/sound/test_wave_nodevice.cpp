// The wave services when ALSA's default PCM points at nothing.
#include <gtest/gtest.h>

#include "platform/sound/MMSystem.h"
#include "tests/support/SoundTestEnv.h"

namespace {

const TAlsaHome Home("pcm.!default \"no_such_pcm\"\n");  // before the first ALSA call

TEST(WaveNoDevice, OpeningDeviceZeroFailsNamingTheDefaultAndTheReason) {
  // If any device is counted, device 0 exists and opens, so the checks below would not hold.
  if (waveInGetNumDevs() > 0 || waveOutGetNumDevs() > 0)
    GTEST_SKIP() << "this machine has a sound card, so there is a device 0";
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  // The text gives the device number, the ALSA name that was tried and ALSA's own reason.
  EXPECT_EQ(WaveOpenErrorText(),
            "Cannot open the sound input device 0: there is no such device (\"default\": No such "
            "file or directory)");
  HWAVEOUT out = nullptr;
  EXPECT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  // For output, only the device naming is checked.
  EXPECT_NE(WaveOpenErrorText().find("output device 0"), std::string::npos);
}

}  // namespace
