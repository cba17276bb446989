// The capture sources (ListSoundInputs) and the open by source name, on a private PulseAudio
// and without any server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "platform/sound/SoundInputs.h"
#include "tests/support/SoundTestEnv.h"

namespace {

const TAlsaHome Home(PulseAsoundrc);  // before the first ALSA call

const TSoundInput* Find(const std::vector<TSoundInput>& Inputs, const std::string& Name) {
  const auto at = std::find_if(Inputs.begin(), Inputs.end(),
                               [&](const TSoundInput& I) { return I.Name == Name; });
  return at != Inputs.end() ? &*at : nullptr;
}

void ExpectInput(const std::vector<TSoundInput>& Inputs, const std::string& Name,
                 const std::string& Description, bool Monitor) {
  const TSoundInput* input = Find(Inputs, Name);
  ASSERT_NE(input, nullptr) << Name << " is not listed";
  EXPECT_EQ(input->Description, Description) << Name;
  EXPECT_EQ(input->Monitor, Monitor) << Name;
}

// Every name once, "default" first.
void ExpectWellFormed(const std::vector<TSoundInput>& Inputs) {
  ASSERT_FALSE(Inputs.empty());
  EXPECT_EQ(Inputs.front().Name, "default");
  for (size_t i = 0; i < Inputs.size(); ++i)
    for (size_t j = i + 1; j < Inputs.size(); ++j) EXPECT_NE(Inputs[i].Name, Inputs[j].Name);
}

// Without a server: "default", then nothing but the cards' capture PCMs (this machine may have
// none).
void ExpectCardList(const std::vector<TSoundInput>& Inputs) {
  ExpectWellFormed(Inputs);
  for (size_t i = 1; i < Inputs.size(); ++i) {
    EXPECT_EQ(Inputs[i].Name.rfind("plughw:CARD=", 0), 0u) << Inputs[i].Name;
    EXPECT_FALSE(Inputs[i].Monitor);
    EXPECT_FALSE(Inputs[i].Description.empty());
  }
}

using Clock = std::chrono::steady_clock;

TEST(SoundInputs, TheServersSourcesComeDefaultFirstWithMonitorsNamedForTheirOutputs) {
  TPulseServer server;
  const int low = server.LoadNullSink("recorder_low", "Low Tone Output");
  const int high = server.LoadNullSink("recorder_high", "High Tone Output");
  ASSERT_GE(low, 0);
  ASSERT_GE(high, 0);
  ASSERT_EQ(RunProgram({"pactl", "load-module", "module-null-source", "source_name=recorder_mic",
                        "description=Desk_Microphone"}),
            0);
  ASSERT_EQ(RunProgram({"pactl", "set-default-source", "recorder_high.monitor"}), 0);

  std::vector<TSoundInput> inputs = ListSoundInputs();
  ExpectWellFormed(inputs);
  // The default is described as the source it stands for.
  EXPECT_EQ(inputs.front().Description, "High Tone Output");
  EXPECT_TRUE(inputs.front().Monitor);
  ExpectInput(inputs, "recorder_low.monitor", "Low Tone Output", true);
  ExpectInput(inputs, "recorder_high.monitor", "High Tone Output", true);
  ExpectInput(inputs, "recorder_mic", "Desk_Microphone", false);
  EXPECT_TRUE(SoundInputExists("recorder_low.monitor"));
  EXPECT_TRUE(SoundInputExists("default"));
  EXPECT_FALSE(SoundInputExists("recorder_none.monitor"));

  // Taken anew: a source that went and a default that changed show at the next call.
  server.UnloadModule(high);
  ASSERT_EQ(RunProgram({"pactl", "set-default-source", "recorder_mic"}), 0);
  inputs = ListSoundInputs();
  ExpectWellFormed(inputs);
  EXPECT_EQ(Find(inputs, "recorder_high.monitor"), nullptr);
  EXPECT_FALSE(SoundInputExists("recorder_high.monitor"));
  EXPECT_EQ(inputs.front().Description, "Desk_Microphone");
  EXPECT_FALSE(inputs.front().Monitor);
  ExpectInput(inputs, "recorder_low.monitor", "Low Tone Output", true);
}

TEST(SoundInputs, WithoutAServerTheCardsAreListedAtOnce) {
  setenv("PULSE_SERVER", ("unix:" + Home.Path("no-server.sock")).c_str(), 1);
  const auto start = Clock::now();
  const std::vector<TSoundInput> inputs = ListSoundInputs();
  // Nothing to wait for: a refused connection is no reason to wait out the server's time.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  ExpectCardList(inputs);
  EXPECT_FALSE(SoundInputExists("recorder_test_sink.monitor"));
}

const WAVEFORMATEX Stereo16{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};

TEST(SoundInputs, AServerThatDoesNotAnswerCountsAsNoneAfterItsTime) {
  TPulseServer server;
  server.Freeze();
  const auto start = Clock::now();
  const std::vector<TSoundInput> inputs = ListSoundInputs();
  const auto took = Clock::now() - start;
  // About two seconds: the server's time, and not for ever.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(10));
  ExpectCardList(inputs);

  // Its sources cannot be opened then, and the error says why.
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpenSource(&in, "recorder_test_sink.monitor", &Stereo16, 0, 0, CALLBACK_NULL),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(WaveInSourceOpenErrorText("recorder_test_sink.monitor", MMSYSERR_BADDEVICEID),
            "Cannot open the sound input \"recorder_test_sink.monitor\": there is no such sound "
            "input (no sound server answered)");
  server.Thaw();
}

TEST(SoundInputs, OpeningBySourceNameRefusesWhatIsNoSource) {
  TPulseServer server;
  // A server's source, the default and an ALSA PCM name open; names that neither the server nor
  // ALSA knows are refused, as are names that try to smuggle a definition into the server's
  // plugin.
  HWAVEIN in = nullptr;
  for (const std::string name : {"recorder_test_sink.monitor", "default", "null"}) {
    ASSERT_EQ(waveInOpenSource(&in, name, &Stereo16, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR)
        << WaveInSourceOpenErrorText(name, MMSYSERR_ERROR);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  }

  for (const std::string name :
       {"recorder_none.monitor", "", "recorder_test_sink.monitor\" }", "x\\\" device \"y"}) {
    in = reinterpret_cast<HWAVEIN>(1);
    EXPECT_EQ(waveInOpenSource(&in, name, &Stereo16, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID)
        << name;
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(WaveInSourceOpenErrorText(name, MMSYSERR_BADDEVICEID),
              "Cannot open the sound input \"" + name + "\": there is no such sound input");
  }
  EXPECT_EQ(WaveInSourceOpenErrorText("x", MMSYSERR_NOERROR), "");
}

}  // namespace
