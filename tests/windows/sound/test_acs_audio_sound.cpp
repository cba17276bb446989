// The sound card components of the Windows build (TAudioIn, TAudioOut over winmm) on the private
// PulseAudio that with-sound-server starts for each test: the capture records the monitor of
// "recorder_test_sink", the playback plays into "recorder_play_sink".
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/CaptureHarness.h"
#include "tests/support/Wait.h"
#include "tests/windows/sound/SoundServer.h"

using namespace sound_test;

namespace {

bool StreamConnected(const std::string& Name) {
  return WaitUntil([&] { return !UnixOutput("list-" + Name, "pactl list short " + Name).empty(); },
                   10000);
}

class AudioSound : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVICE(!UnixDir().empty(), NoServerReason);
    SetMainThread();
  }
  TComponent Owner{nullptr};
};

TEST_F(AudioSound, CaptureRecordsTheToneForItsRecordingTime) {
  const TUnixCommand player = PlayIntoCapture("tone", Sine(8, 1000, 10000));
  ASSERT_TRUE(StreamConnected("sink-inputs"));
  auto* in = NewCapture(&Owner, 2);
  auto* out = new TCollectingOutput(&Owner);
  out->SetInput(in);
  std::atomic<bool> done{false};
  std::string error;
  out->OnDone = [&](TComponent*) { done = true; };
  out->OnThreadException = [&](TComponent*, const Exception& E) { error = E.Message(); };
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }, 20000));
  EXPECT_EQ(error, "");

  // Two seconds' worth, passed by less than the last capture buffer.
  const auto pcm = out->Collected();
  EXPECT_GE(pcm.size(), size_t(2 * BytesPerSecond));
  EXPECT_LT(pcm.size(), size_t(2 * BytesPerSecond + TAudioIn::BufferSize));
  const TSignal tone = Measure(pcm, BytesPerSecond / 2, 1.5);
  EXPECT_GT(tone.Peak, 9000);
  EXPECT_NEAR(tone.ZeroCrossings, 3000, 20);
  EXPECT_FALSE(in->Busy());
}

TEST_F(AudioSound, PlaybackPlaysTheInputIntoTheSink) {
  const std::string file = UnixDir() + "/heard.raw";
  const TUnixCommand listener("listener",
                              "timeout 9 parec --raw --format=s16le --rate=44100 --channels=2 "
                              "--device=recorder_play_sink.monitor " +
                                  file);
  ASSERT_TRUE(StreamConnected("source-outputs"));
  auto* source = new TMemorySource(&Owner, Sine(4, 500, 12000));
  TAudioOut out(&Owner);
  out.SetInput(source);
  std::atomic<bool> done{false};
  std::string error;
  out.OnDone = [&](TComponent*) { done = true; };
  out.OnThreadException = [&](TComponent*, const Exception& E) { error = E.Message(); };
  out.Run();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }, 15000));
  EXPECT_EQ(error, "");
  ASSERT_GE(listener.Wait(15000), 0);

  // Somewhere after the start that a stream loses, a second of the 500 Hz tone at full level.
  const auto heard = ReadUnixFile(file);
  bool found = false;
  for (size_t at = 0; at + BytesPerSecond <= heard.size() && !found; at += BytesPerSecond / 10) {
    const TSignal s = Measure(heard, at, 1.0);
    found = s.Peak > 11000 && std::abs(s.ZeroCrossings - 1000) <= 10;
  }
  EXPECT_TRUE(found) << heard.size() << " bytes heard";
}

TEST_F(AudioSound, AFormatTheDeviceRefusesFailsTheRunNamingTheDevice) {
  TAudioIn in(&Owner);
  in.SetInChannels(3);  // the components offer no more than two
  try {
    in.Init();
    FAIL() << "Init did not raise";
  } catch (const EACSException& E) {
    WAVEINCAPSA caps{};
    ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), 0u);
    const std::string prefix =
        "Cannot open the sound input device 0 (\"" + std::string(caps.szPname) + "\"): ";
    EXPECT_EQ(E.Message().rfind(prefix, 0), 0u) << E.Message();
    EXPECT_GT(E.Message().size(), prefix.size());
  }
  EXPECT_FALSE(in.Busy());
}

}  // namespace
