// TAudioIn recording from a chosen capture source (InputName) on a private PulseAudio: two
// outputs, one playing 300 Hz and the other 1 kHz; the default source is the first one's
// monitor.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Synchronize.h"
#include "platform/sound/SoundInputs.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/CaptureHarness.h"
#include "tests/support/Mp3Decode.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home(PulseAsoundrc);  // before the first ALSA call

constexpr int Rate = 44100;
constexpr double LowHz = 300, HighHz = 1000;

class AudioInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    ASSERT_GE(FLow = Server.LoadNullSink("recorder_low", "Low Tone Output"), 0);
    ASSERT_GE(FHigh = Server.LoadNullSink("recorder_high", "High Tone Output"), 0);
    ASSERT_EQ(RunProgram({"pactl", "set-default-source", "recorder_low.monitor"}), 0);
    // The open takes a server's source for one once the sources' directory lists it.
    const std::string marker = Server.LoadMarkerSink();
    ASSERT_TRUE(WaitUntil([&] { return Listed(marker) && Listed("recorder_high.monitor"); }, 20000))
        << "the sources' directory does not list this server's sources";
    Play("recorder_low", LowHz);
    Play("recorder_high", HighHz);
  }

  // Twenty seconds of a tone, at a third of full scale, into Sink.
  void Play(const std::string& Sink, double Hz) {
    const std::string file = Home.Path(Sink + ".raw");
    WriteBytes(file, SinePcm(Rate, 20 * Rate, {Hz, Hz}, {0.3, 0.3}));
    FPlayers.Add(Server.Play(file, Sink));
  }

  static bool Listed(const std::string& Name) {
    const std::vector<TSoundInput> inputs = ListSoundInputs();
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const TSoundInput& I) { return I.Name == Name; });
  }

  TPulseServer Server;
  TComponent Owner{nullptr};
  int FLow = -1, FHigh = -1;
  TPlayers FPlayers;
};

// Records two seconds from InputName; the recording's last half second.
std::vector<uint8_t> RecordTail(TAudioIn* In, std::string& Error) {
  const std::vector<uint8_t> pcm = RecordAll(In, Error);
  const size_t tail = size_t(Rate / 2) * 4;
  return pcm.size() < tail ? pcm : std::vector<uint8_t>(pcm.end() - tail, pcm.end());
}

TEST_F(AudioInputs, RecordsTheChosenSource) {
  const struct {
    std::string InputName;
    double Hz, OtherHz;
  } cases[] = {{"", LowHz, HighHz},
               {"default", LowHz, HighHz},
               {"recorder_high.monitor", HighHz, LowHz},
               {"recorder_low.monitor", LowHz, HighHz}};
  for (const auto& c : cases) {
    SCOPED_TRACE("InputName \"" + c.InputName + "\"");
    TAudioIn* in = NewCapture(&Owner, 2, c.InputName);
    EXPECT_EQ(in->InputName(), c.InputName);
    std::string error;
    const std::vector<uint8_t> tail = RecordTail(in, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(tail.size(), size_t(Rate / 2) * 4);
    // A third of full scale gives a power of about (0.3 * 32767 / 2)^2; the other tone is absent.
    const double power = TonePower(tail, Rate, 2, 0, Rate / 2, c.Hz);
    const double other = TonePower(tail, Rate, 2, 0, Rate / 2, c.OtherHz);
    EXPECT_GT(power, 1e7);
    EXPECT_LT(other, power / 1000);
    EXPECT_FALSE(in->Busy());
  }
}

TEST_F(AudioInputs, TheNameCannotChangeDuringARun) {
  TAudioIn* in = NewCapture(&Owner, 2, "recorder_high.monitor");
  in->SetRecTime(-1);
  auto* out = new TCollectingOutput(&Owner);
  out->SetInput(in);
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return in->Position() > 0; }));
  try {
    in->SetInputName("recorder_low.monitor");
    ADD_FAILURE() << "SetInputName did not raise during a run";
  } catch (const EACSException& E) {
    EXPECT_EQ(E.Message(), "Component is buisy");
  }
  EXPECT_EQ(in->InputName(), "recorder_high.monitor");
  out->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !in->Busy(); }));
}

TEST_F(AudioInputs, ASourceThatIsNoneOrWentAwayIsRefusedNamingIt) {
  // Listed, then unloaded before the recording opens it (once the directory has heard of it).
  Server.UnloadModule(FHigh);
  ASSERT_TRUE(WaitUntil([&] { return !Listed("recorder_high.monitor"); }, 20000));
  for (const std::string name : {"recorder_high.monitor", "no_such_source"}) {
    TAudioIn* in = NewCapture(&Owner, 2, name);
    try {
      in->Init();
      ADD_FAILURE() << "Init did not raise for " << name;
    } catch (const EACSException& E) {
      EXPECT_EQ(E.Message(),
                "Cannot open the sound input \"" + name + "\": there is no such sound input");
    }
    EXPECT_FALSE(in->Busy());
  }
}

}  // namespace
