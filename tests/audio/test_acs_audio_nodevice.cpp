// Capture and playback when ALSA's default PCM points at nothing: clear errors, no hang.
#include <gtest/gtest.h>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/SoundTestEnv.h"

namespace {

const TAlsaHome Home("pcm.!default \"no_such_pcm\"\n");  // before the first ALSA call

const char* NoDeviceText =
    "Cannot open the sound %s device 0: there is no such device (\"default\": No such file or "
    "directory)";

class AudioNoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    if (InputDeviceCount() > 0 || OutputDeviceCount() > 0)
      GTEST_SKIP() << "this machine has a sound card, so there is a device 0";
  }
  TComponent Owner{nullptr};
};

TEST_F(AudioNoDevice, CaptureInitRaisesAndStaysIdle) {
  TAudioIn in(&Owner);
  try {
    in.Init();
    FAIL() << "Init did not raise";
  } catch (const EACSException& E) {
    EXPECT_EQ(E.Message(), Format(NoDeviceText, "input"));
  }
  EXPECT_FALSE(in.Busy());
  // With no input device every BaseChannel from 0 up is refused.
  EXPECT_THROW(in.SetBaseChannel(0), EACSException);
}

TEST_F(AudioNoDevice, PlaybackPrepareFailsThroughOnThreadExceptionAndStopsTheInput) {
  auto* source = new TMemorySource(&Owner, Ramp(1000));
  TAudioOut out(&Owner);
  out.SetBaseChannel(5);  // no output device: stored as 0
  EXPECT_EQ(out.BaseChannel(), 0);
  out.SetInput(source);
  std::string error;
  TComponent* sender = nullptr;
  out.OnThreadException = [&](TComponent* Sender, const Exception& E) {
    sender = Sender;
    error = E.Message();
  };
  out.Run();
  EXPECT_EQ(error, Format(NoDeviceText, "output"));
  EXPECT_EQ(sender, &out);
  EXPECT_EQ(out.Status(), 2);
  EXPECT_FALSE(source->Busy());  // the input started for the run was stopped again
  EXPECT_EQ(source->Flushes, 1);
}

}  // namespace
