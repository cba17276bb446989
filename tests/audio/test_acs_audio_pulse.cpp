// Capture and playback in real time through a private PulseAudio: capture from the monitor of
// "recorder_test_sink", playback into "recorder_play_sink". Every test starts a server of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/ACS_Audio.h"
#include "audio/ACS_LAME.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/CaptureHarness.h"
#include "tests/support/Mp3Decode.h"
#include "tests/support/Signals.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/TonePlayer.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home(PulseAsoundrc);  // before the first ALSA call

constexpr int Rate = 44100;
constexpr int BytesPerSecond = Rate * 4;  // 16-bit stereo

// A sine of Frequency Hz, 16-bit stereo at 44100 Hz, written to a file for the player.
std::string SineFile(const std::string& Name, double Seconds, double Frequency, int Amplitude) {
  const std::string path = Home.Path(Name);
  WriteBytes(path, SinePcm(Rate, static_cast<int>(Seconds * Rate), {Frequency, Frequency},
                           {Amplitude / 32767.0, Amplitude / 32767.0}));
  return path;
}

class AudioPulse : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }
  TPulseServer Server;
  TComponent Owner{nullptr};
  TPlayers Players;
};

using Clock = std::chrono::steady_clock;

TEST_F(AudioPulse, SignalPlayedIntoTheSinkIsCapturedInRealTime) {
  auto* in = NewCapture(&Owner, 2);
  auto* out = new TCollectingOutput(&Owner);
  out->SetInput(in);
  TRunEvents end(*out);
  const auto start = Clock::now();
  out->Run();
  Players.Add(Server.Play(SineFile("sine.raw", 4, 1000, 10000)));
  ASSERT_TRUE(WaitUntil([&] { return end.Dones() > 0; }, 20000));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  // Two seconds of sound take about two seconds to record.
  EXPECT_GE(elapsed, 1.5);
  const auto pcm = out->Collected();
  ASSERT_GE(pcm.size(), static_cast<size_t>(2 * BytesPerSecond));
  // The player is running by the last half second: a 1 kHz sine crosses zero 1000 times in it.
  const TSignal tail = Measure(pcm, static_cast<size_t>(1.5 * BytesPerSecond), 0.5);
  EXPECT_GT(tail.Peak, 9000);
  EXPECT_NEAR(tail.ZeroCrossings, 1000, 60);
  EXPECT_FALSE(in->Busy());
}

TEST_F(AudioPulse, CaptureToPlaybackRunsForSecondsAndStopsCleanly) {
  Players.Add(Server.Play(SineFile("sine.raw", 10, 500, 12000)));
  const std::string recorded = Home.Path("played.raw");
  TPlayers recorder;  // what reaches the playback sink, into a file
  recorder.Add(Spawn({"pacat", "--record", "--raw", "--format=s16le", "--rate=44100",
                      "--channels=2", "--device=recorder_play_sink.monitor", recorded}));
  auto* in = NewCapture(&Owner, -1);
  TAudioOut out(&Owner);
  out.SetInput(in);
  TRunEvents end(out);
  out.Run();
  EXPECT_THROW(out.SetBaseChannel(0), EACSException);  // "Component is busy"
  ASSERT_TRUE(WaitUntil([&] { return in->Position() >= 3 * BytesPerSecond; }, 20000));
  EXPECT_EQ(out.Status(), 0);
  out.Stop();
  // The queued blocks play out first: at most nine blocks of 8192 bytes, under half a second.
  ASSERT_TRUE(WaitUntil([&] { return end.Dones() == 1; }, 5000));
  EXPECT_EQ(end.Error(), "");
  EXPECT_EQ(out.Status(), 2);
  EXPECT_FALSE(in->Busy());

  recorder.Stop();
  const auto played = ReadBytes(recorded);
  // What the chain played carries the sine: 500 Hz crosses zero 500 times in half a second.
  bool found = false;
  for (size_t at = 0; at + BytesPerSecond / 2 <= played.size(); at += BytesPerSecond / 4) {
    const TSignal s = Measure(played, at, 0.5);
    if (s.Peak > 10000 && std::abs(s.ZeroCrossings - 500) <= 30) found = true;
  }
  EXPECT_TRUE(found) << played.size() << " bytes recorded from the playback sink";
}

TEST_F(AudioPulse, AServerKilledDuringARunEndsItWithinASecond) {
  // Two captures at once, one feeding a collector and one feeding the playback.
  auto* in1 = NewCapture(&Owner, -1);
  auto* in2 = NewCapture(&Owner, -1);
  auto* collect = new TCollectingOutput(&Owner);
  collect->SetInput(in1);
  auto* play = new TAudioOut(&Owner);
  play->SetInput(in2);
  collect->Run();
  play->Run();
  ASSERT_TRUE(WaitUntil([&] { return in1->Position() > 0 && in2->Position() > 0; }, 10000));

  Server.Kill();
  const auto killed = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return collect->Status() == 2 && play->Status() == 2; }, 5000));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - killed).count(), 1.0);
  EXPECT_FALSE(in1->Busy());
  EXPECT_FALSE(in2->Busy());
}

// A source slower than real time: each pull takes PullMs. Its second pull kills the server.
class TSlowSource final : public TACSInput {
 public:
  TSlowSource(TComponent* AOwner, TPulseServer& Server) : TACSInput(AOwner), FServer(Server) {}
  ~TSlowSource() override { Destroying(); }
  int32_t GetBitsPerSample() override { return 16; }
  int32_t GetChannels() override { return 2; }
  int32_t GetSampleRate() override { return Rate; }
  int32_t GetData(void* Buffer, int32_t BufferSize) override {
    if (++FPulls == 2) {
      FServer.Kill();
      KilledAt = Clock::now();
      Killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(PullMs));  // the source's pace
    std::memset(Buffer, 0, static_cast<size_t>(BufferSize));
    FPosition += BufferSize;
    return BufferSize;
  }
  void Init() override { FBusy = true; }
  void Flush() override { FBusy = false; }

  static constexpr int PullMs = 250;
  std::atomic<bool> Killed{false};
  Clock::time_point KilledAt;  // written before Killed is set

 private:
  TPulseServer& FServer;
  int FPulls = 0;
};

// A cycle pulls up to nine blocks; a device that fails meanwhile ends the run before the rest
// of them are pulled.
TEST_F(AudioPulse, APlaybackDeviceFailingDuringACycleEndsTheRunWithinASecond) {
  auto* source = new TSlowSource(&Owner, Server);
  TAudioOut out(&Owner);
  out.SetInput(source);
  TRunEvents end(out);
  out.Run();
  ASSERT_TRUE(WaitUntil([&] { return source->Killed.load(); }, 10000));
  ASSERT_TRUE(WaitUntil([&] { return end.Errors() > 0 && out.Status() == 2; }, 10000));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - source->KilledAt).count(), 1.0);
  EXPECT_NE(end.Error().find("The sound output device 0 failed"), std::string::npos) << end.Error();
}

// The ID3v1 tag at the end of a file: the text of a field, up to its first zero byte.
std::string TagField(const std::vector<uint8_t>& Bytes, size_t At, size_t Length) {
  if (Bytes.size() < 128) return "<no tag>";
  const std::string tag(Bytes.end() - 128, Bytes.end());
  if (!tag.starts_with("TAG")) return "<no tag>";
  const std::string field = tag.substr(At, Length);
  return field.substr(0, field.find('\0'));
}

// A server that dies ends the recording with an error that says so, not as a normal end; the
// MP3 file is still finished: what was recorded is encoded, flushed and tagged.
TEST_F(AudioPulse, AKilledServerEndsTheRecordingWithTheReasonAndAFinishedMp3) {
  Players.Add(Server.Play(SineFile("sine.raw", 20, 1000, 10000)));
  auto* in = NewCapture(&Owner, -1);
  TMP3Out out(&Owner);
  out.SetInput(in);
  out.SetFileName(Home.Path("cut.mp3"));
  out.SetId3TagTitle("cut short");
  TRunEvents end(out);
  out.Run();
  ASSERT_TRUE(WaitUntil([&] { return in->Position() >= BytesPerSecond; }, 20000));
  Server.Kill();
  ASSERT_TRUE(WaitUntil([&] { return end.Errors() > 0 && out.Status() == 2; }, 10000));
  EXPECT_EQ(end.Dones(), 0);
  EXPECT_TRUE(end.Error().starts_with("The sound input device 0 failed: ")) << end.Error();
  EXPECT_GT(end.Error().size(), std::string("The sound input device 0 failed: ").size());
  EXPECT_FALSE(in->Busy());

  const auto bytes = ReadBytes(Home.Path("cut.mp3"));
  EXPECT_EQ(TagField(bytes, 3, 30), "cut short");
  const TDecoded decoded = DecodeMp3(Home.Path("cut.mp3"));
  EXPECT_EQ(decoded.Rate, Rate);
  EXPECT_GE(decoded.Frames(), Rate);  // at least the second recorded before the kill
}

// A server that stops answering (SIGSTOP) holds up neither a stop nor the release of the
// components: the capture gives up waiting, and the devices are left to end on their own.
TEST_F(AudioPulse, AFrozenServerLetsStopEndTheRunsWithinASecond) {
  auto* in1 = NewCapture(&Owner, -1);
  auto* in2 = NewCapture(&Owner, -1);
  auto* record = new TMP3Out(&Owner);
  record->SetInput(in1);
  record->SetFileName(Home.Path("frozen.mp3"));
  auto* listen = new TAudioOut(&Owner);
  listen->SetInput(in2);
  TRunEvents recordEnd(*record), listenEnd(*listen);
  record->Run();
  listen->Run();
  ASSERT_TRUE(WaitUntil([&] { return in1->Position() > 0 && in2->Position() > 0; }, 20000));

  Server.Freeze();
  record->Stop();
  listen->Stop();
  const auto stopped = Clock::now();
  // A run is idle before its OnDone reaches the main thread, which the wait serves.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return record->Status() == 2 && listen->Status() == 2 && recordEnd.Dones() > 0 &&
               listenEnd.Dones() > 0;
      },
      5000));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopped).count(), 1.0);
  EXPECT_EQ(recordEnd.Dones(), 1);
  EXPECT_EQ(listenEnd.Dones(), 1);
  EXPECT_FALSE(in1->Busy());
  EXPECT_FALSE(in2->Busy());
  EXPECT_GT(DecodeMp3(Home.Path("frozen.mp3")).Frames(), 0);

  // Released while the server is still frozen.
  const auto released = Clock::now();
  delete record;
  delete listen;
  delete in1;
  delete in2;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - released).count(), 1.0);
}

// Left running, a capture whose server stopped answering ends the run with an error after a few
// seconds without sound.
TEST_F(AudioPulse, AFrozenServerEndsTheRecordingWithAnErrorAfterAFewSeconds) {
  auto* in = NewCapture(&Owner, -1);
  TMP3Out out(&Owner);
  out.SetInput(in);
  out.SetFileName(Home.Path("silent.mp3"));
  TRunEvents end(out);
  out.Run();
  ASSERT_TRUE(WaitUntil([&] { return in->Position() > 0; }, 20000));
  Server.Freeze();
  const auto frozen = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return end.Errors() > 0 && out.Status() == 2; }, 15000));
  const double after = std::chrono::duration<double>(Clock::now() - frozen).count();
  EXPECT_GE(after, TAudioIn::SilenceLimitMs / 1000.0);
  EXPECT_EQ(end.Error(), "The sound input device 0 failed: it delivered no sound for 3 seconds");
  EXPECT_EQ(end.Dones(), 0);
  EXPECT_GT(DecodeMp3(Home.Path("silent.mp3")).Frames(), 0);
}

// A stop that comes while the worker is busy keeps everything captured up to the stop: the
// buffers that filled meanwhile and the one being filled go into the file. A tone from 0.3 s to
// 0.8 s after the start places the file on the clock.
TEST_F(AudioPulse, AStopWhileTheWorkerIsBusyKeepsEverythingCapturedUpToIt) {
  TTonePlayer tone;
  auto* in = NewCapture(&Owner, -1);
  auto* hold = new TPassConverter(&Owner);
  hold->SetInput(in);
  TMP3Out out(&Owner);
  out.SetInput(hold);
  out.SetFileName(Home.Path("held.mp3"));
  TRunEvents end(out);
  const auto start = Clock::now();
  out.Run();
  // The timeline of the run, not waits for anything.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(300));
  tone.StartTone();
  std::this_thread::sleep_until(start + std::chrono::milliseconds(800));
  tone.StopTone();
  std::this_thread::sleep_until(start + std::chrono::milliseconds(1200));
  hold->HoldNextPull();
  ASSERT_TRUE(hold->WaitUntilHolding());
  // Held for a quarter of a second in all: about four buffers fill meanwhile, which the device
  // holds without an overrun.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const double stopped = SecondsBetween(start, Clock::now());
  out.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  hold->Release();
  ASSERT_TRUE(WaitUntil([&] { return out.Status() == 2; }, 10000));
  EXPECT_EQ(end.Dones(), 1);
  EXPECT_EQ(end.Errors(), 0) << end.Error();
  EXPECT_EQ(in->Overruns(), 0u);
  TDecoded decoded;
  ASSERT_NO_THROW(decoded = DecodeMp3(Home.Path("held.mp3")));
  TRecordingOnTheClock at;
  ASSERT_NO_THROW(at = PlaceOnTheClock(decoded, tone, start));
  // The sound of the last 150 ms before the stop waited in the capture's buffers; the stop took
  // effect when the worker came back, 100 ms after it.
  EXPECT_GE(at.End, stopped) << "the sound before the stop was dropped";
  EXPECT_LE(at.End, stopped + 0.5);
}

// A reader that stalls for longer than the capture's buffers hold loses sound: the capture
// counts an overrun and goes on recording.
TEST_F(AudioPulse, OverrunsAreCountedWhenTheReaderStalls) {
  auto* in = NewCapture(&Owner, -1);
  auto* out = new TCollectingOutput(&Owner);
  out->SetInput(in);
  std::atomic<bool> stalled{false};
  out->OnCycle = [&] {
    if (in->Position() >= BytesPerSecond / 2 && !stalled.exchange(true))
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the stall itself
  };
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return stalled.load(); }, 20000));
  const int64_t atStall = in->Position();
  ASSERT_TRUE(WaitUntil([&] { return in->Position() >= atStall + 2 * BytesPerSecond; }, 20000));
  EXPECT_GE(in->Overruns(), 1u);
  out->Stop();
  ASSERT_TRUE(WaitUntil([&] { return out->Status() == 2; }, 5000));
}

}  // namespace
