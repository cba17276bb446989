// The capture sources of the Windows build (the wave input devices by name) and TAudioIn
// recording from one chosen by name, on the private PulseAudio that with-sound-server starts:
// what is played into "recorder_test_sink" is what its monitor's device records.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/WideText.h"
#include "platform/sound/SoundInputs.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/CaptureHarness.h"
#include "tests/support/Wait.h"
#include "tests/windows/sound/SoundServer.h"

using namespace sound_test;

namespace {

class SoundInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVICE(!UnixDir().empty(), NoServerReason);
    SetMainThread();
  }
  TComponent Owner{nullptr};
};

std::string CapsName(UINT Id) {
  WAVEINCAPSW caps{};
  return waveInGetDevCapsW(Id, &caps, sizeof caps) == MMSYSERR_NOERROR ? Utf8Text(caps.szPname)
                                                                       : "?";
}

TEST_F(SoundInputs, TheDevicesAreListedByTheirNamesAfterTheDefault) {
  const std::vector<TSoundInput> inputs = ListSoundInputs();
  ASSERT_FALSE(inputs.empty());
  EXPECT_EQ(inputs.front().Name, "default");
  const UINT count = waveInGetNumDevs();
  ASSERT_GE(count, 2u) << "the server's two monitors";
  ASSERT_EQ(inputs.size(), size_t(count) + 1);
  // The server's two null sinks describe themselves alike, and so do their monitors' devices.
  int repeated = 0;
  for (UINT id = 0; id < count; ++id) {
    const TSoundInput& input = inputs[id + 1];
    repeated += input.Name != CapsName(id);
    SCOPED_TRACE(input.Name);
    // The device's own name, numbered when an earlier device has the same one.
    const std::string caps = CapsName(id);
    EXPECT_TRUE(input.Name == caps || input.Name.rfind(caps + " #", 0) == 0);
    EXPECT_EQ(input.Description, input.Name);
    EXPECT_FALSE(input.Monitor);
    EXPECT_TRUE(SoundInputExists(input.Name));
    for (UINT other = 0; other < id; ++other) EXPECT_NE(inputs[other + 1].Name, input.Name);
  }
  EXPECT_GE(repeated, 1);
  // The default is described as the device the system records from by default.
  bool described = false;
  for (size_t i = 1; i < inputs.size(); ++i) described |= inputs[i].Name == inputs[0].Description;
  EXPECT_TRUE(described) << "default: \"" << inputs[0].Description << "\"";
  EXPECT_FALSE(SoundInputExists("no such device"));
}

// Two seconds from the device named Name; the last half second of it, empty on an error.
std::vector<uint8_t> RecordTail(TComponent* Owner, const std::string& Name, std::string& Error) {
  const std::vector<uint8_t> pcm = RecordAll(NewCapture(Owner, 2, Name), Error);
  const size_t tail = BytesPerSecond / 2;
  if (!Error.empty() || pcm.size() < tail) return {};
  return std::vector<uint8_t>(pcm.end() - tail, pcm.end());
}

TEST_F(SoundInputs, TAudioInRecordsTheDeviceChosenByName) {
  const TUnixCommand player = PlayIntoCapture("tone", Sine(20, 1000, 10000));
  ASSERT_TRUE(WaitUntil(
      [&] { return !UnixOutput("list-inputs", "pactl list short sink-inputs").empty(); }, 10000));
  const std::vector<TSoundInput> inputs = ListSoundInputs();
  // Each source records what it hears: the default (the monitor of "recorder_test_sink"), the
  // device it is described as, and that monitor's own device carry the tone; the monitor of
  // "recorder_play_sink", into which nothing plays, is silent.
  int silent = 0;
  for (const TSoundInput& input : inputs) {
    SCOPED_TRACE(input.Name);
    std::string error;
    const std::vector<uint8_t> tail = RecordTail(&Owner, input.Name, error);
    EXPECT_EQ(error, "");
    const TSignal s = Measure(tail, 0, 0.5);
    const bool hearsDefault = input.Name == "default" || input.Name == inputs[0].Description;
    if (s.Peak > 9000) {
      EXPECT_NEAR(s.ZeroCrossings, 1000, 20);
    } else {
      EXPECT_FALSE(hearsDefault) << "silent";
      EXPECT_LT(s.Peak, 100);
      ++silent;
    }
  }
  EXPECT_EQ(silent, 1);

  TAudioIn in(&Owner);
  in.SetInputName("no such device");
  try {
    in.Init();
    ADD_FAILURE() << "Init did not raise";
  } catch (const EACSException& E) {
    EXPECT_EQ(E.Message(),
              "Cannot open the sound input \"no such device\": there is no such sound input");
  }
  EXPECT_FALSE(in.Busy());
}

}  // namespace
