// The capture sources (the directory behind ListSoundInputs) and the open by source name, on a
// private PulseAudio that changes, stops answering, goes and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "platform/sound/SoundInputs.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/Wait.h"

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
using namespace std::chrono_literals;

// The directory's list, once Done holds of it; the last list seen when it did not in time.
std::vector<TSoundInput> InputsOnce(
    const std::function<bool(const std::vector<TSoundInput>&)>& Done, bool& Held) {
  std::vector<TSoundInput> inputs;
  Held = WaitFor(
      [&] {
        inputs = ListSoundInputs();
        return Done(inputs);
      },
      20s);
  return inputs;
}

bool Lists(const std::vector<TSoundInput>& Inputs, const std::string& Name) {
  return Find(Inputs, Name) != nullptr;
}

// The server's client number of this process's directory ("recorder"); -1 when it has none.
int DirectoryClient() {
  const std::string clients = RunForOutput("pactl list clients");
  int found = -1;
  for (size_t at = clients.find("Client #"); at != std::string::npos;
       at = clients.find("Client #", at + 1)) {
    const size_t next = clients.find("Client #", at + 1);
    const std::string block = clients.substr(at, next == std::string::npos ? next : next - at);
    if (block.find("application.name = \"recorder\"") != std::string::npos)
      found = std::atoi(block.c_str() + 8);
  }
  return found;
}

// A private server, and the directory connected to it: a sink of a name that only this server
// has is listed. (The directory follows PULSE_SERVER when it connects again, after the server
// of the test before has gone.)
class SoundDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    Marker = Server.LoadMarkerSink();
    ASSERT_FALSE(Marker.empty());
    bool held = false;
    InputsOnce([&](const auto& I) { return Lists(I, Marker); }, held);
    ASSERT_TRUE(held) << "the directory never listed the server's sources";
  }
  TPulseServer Server;
  std::string Marker;  // the source that only this server has
};

TEST_F(SoundDirectory, FollowsTheServersChangesOnOneConnection) {
  const int client = DirectoryClient();
  ASSERT_GE(client, 0);
  const int low = Server.LoadNullSink("recorder_low", "Low Tone Output");
  const int high = Server.LoadNullSink("recorder_high", "High Tone Output");
  ASSERT_GE(low, 0);
  ASSERT_GE(high, 0);
  ASSERT_EQ(RunProgram({"pactl", "load-module", "module-null-source", "source_name=recorder_mic",
                        "description=Desk_Microphone"}),
            0);
  ASSERT_EQ(RunProgram({"pactl", "set-default-source", "recorder_high.monitor"}), 0);

  bool held = false;
  std::vector<TSoundInput> inputs = InputsOnce(
      [](const auto& I) {
        return Lists(I, "recorder_low.monitor") && Lists(I, "recorder_mic") &&
               I.front().Description == "High Tone Output";
      },
      held);
  EXPECT_TRUE(held) << "the new sources or the new default never showed";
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

  // A source that went and a default that changed show too.
  Server.UnloadModule(high);
  ASSERT_EQ(RunProgram({"pactl", "set-default-source", "recorder_mic"}), 0);
  inputs = InputsOnce(
      [](const auto& I) {
        return !Lists(I, "recorder_high.monitor") && I.front().Description == "Desk_Microphone";
      },
      held);
  EXPECT_TRUE(held) << "the unloaded sink or the new default never showed";
  ExpectWellFormed(inputs);
  EXPECT_FALSE(SoundInputExists("recorder_high.monitor"));
  EXPECT_FALSE(inputs.front().Monitor);
  ExpectInput(inputs, "recorder_low.monitor", "Low Tone Output", true);
  // All of it heard on the connection the directory had from the start.
  EXPECT_EQ(DirectoryClient(), client);
}

const WAVEFORMATEX Stereo16{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};

// A server that stops answering (SIGSTOP) holds up neither the list nor, beyond the open's own
// bound, the open of one of its sources.
TEST_F(SoundDirectory, AFrozenServerHoldsUpNeitherTheListNorTheOpenForLong) {
  Server.Freeze();
  const auto start = Clock::now();
  const std::vector<TSoundInput> inputs = ListSoundInputs();
  const bool exists = SoundInputExists("recorder_test_sink.monitor");
  // At once: the list the directory holds, which the server has not changed.
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_TRUE(Lists(inputs, Marker));
  EXPECT_TRUE(exists);

  HWAVEIN in = nullptr;
  const auto opened = Clock::now();
  EXPECT_EQ(waveInOpenSource(&in, "recorder_test_sink.monitor", &Stereo16, 0, 0, CALLBACK_NULL),
            MMSYSERR_ERROR);
  const auto took = Clock::now() - opened;
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(WaveInSourceOpenErrorText("recorder_test_sink.monitor", MMSYSERR_ERROR),
            "Cannot open the sound input \"recorder_test_sink.monitor\": the sound server did not "
            "answer");
  // Its bound of three seconds, and not libpulse's half minute.
  EXPECT_GE(took, 2500ms);
  EXPECT_LT(took, 10s);
  Server.Thaw();
}

// A server that goes leaves the cards' list; one that comes is found again, in the background.
TEST_F(SoundDirectory, AServerThatGoesLeavesTheCardsAndOneThatComesIsFound) {
  Server.Kill();
  bool held = false;
  std::vector<TSoundInput> inputs =
      InputsOnce([&](const auto& I) { return !Lists(I, Marker); }, held);
  EXPECT_TRUE(held) << "the sources of a server that went are still listed";
  ExpectCardList(inputs);
  EXPECT_FALSE(SoundInputExists("recorder_test_sink.monitor"));
  // Its sources cannot be opened then, and the error says why.
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpenSource(&in, "recorder_test_sink.monitor", &Stereo16, 0, 0, CALLBACK_NULL),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(WaveInSourceOpenErrorText("recorder_test_sink.monitor", MMSYSERR_BADDEVICEID),
            "Cannot open the sound input \"recorder_test_sink.monitor\": there is no such sound "
            "input (no sound server answered)");

  Server.Restart();
  inputs = InputsOnce([](const auto& I) { return Lists(I, "recorder_test_sink.monitor"); }, held);
  EXPECT_TRUE(held) << "the server that came back was never found";
  ExpectWellFormed(inputs);
}

TEST_F(SoundDirectory, OpeningBySourceNameRefusesWhatIsNoSource) {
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
