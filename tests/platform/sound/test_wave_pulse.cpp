// The wave input in real time, on a private PulseAudio: capture from the monitor of
// "recorder_test_sink", into which a tone player (tests/support/TonePlayer.h) plays silence
// and keeps the monitor delivering at a steady pace, as a microphone's source does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/Signals.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TonePlayer.h"

namespace {

const TAlsaHome Home(PulseAsoundrc);  // before the first ALSA call

using Clock = std::chrono::steady_clock;
constexpr DWORD Rate = 44100, BytesPerSecond = Rate * 4;  // 16-bit stereo
constexpr DWORD HalfSecond = BytesPerSecond / 2;

// The headers the device handed back (WIM_DATA), in order, with their byte counts then.
struct TReturned {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::pair<WAVEHDR*, DWORD>> Data;
  int Closes = 0;

  static void Proc(void*, UINT Msg, DWORD_PTR Instance, DWORD_PTR P1, DWORD_PTR) {
    auto* self = reinterpret_cast<TReturned*>(Instance);
    auto* h = reinterpret_cast<WAVEHDR*>(P1);
    std::lock_guard lock(self->Lock);
    if (Msg == WIM_DATA) self->Data.emplace_back(h, h->dwBytesRecorded);
    if (Msg == WIM_CLOSE) ++self->Closes;
    self->Changed.notify_all();
  }
  std::vector<std::pair<WAVEHDR*, DWORD>> WaitFor(size_t Count) {
    std::unique_lock lock(Lock);
    Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Data.size() >= Count; });
    return Data;
  }
  std::vector<std::pair<WAVEHDR*, DWORD>> Now() {
    std::lock_guard lock(Lock);
    return Data;
  }
};

// Capture buffers of Size bytes (half a second's by default), prepared and queued.
struct TQueued {
  TQueued(HWAVEIN In, size_t Count, DWORD Size = HalfSecond)
      : Bytes(Count, std::vector<char>(Size)), Headers(Count) {
    for (size_t i = 0; i < Count; ++i) {
      Headers[i] = WAVEHDR{};
      Headers[i].lpData = Bytes[i].data();
      Headers[i].dwBufferLength = Size;
      waveInPrepareHeader(In, &Headers[i], sizeof(WAVEHDR));
      EXPECT_EQ(waveInAddBuffer(In, &Headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }
  std::vector<std::vector<char>> Bytes;
  std::vector<WAVEHDR> Headers;
};

class WavePulse : public ::testing::Test {
 protected:
  void SetUp() override {
    Opened = Clock::now();
    ASSERT_EQ(waveInOpen(&In, 0, &Format, reinterpret_cast<DWORD_PTR>(&TReturned::Proc),
                         reinterpret_cast<DWORD_PTR>(&Returned), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR)
        << WaveOpenErrorText();
  }
  // The device is closed before the fixture's buffers go, also after a test that ended early:
  // until the close has handed them back they are the device's.
  void TearDown() override {
    if (In != nullptr) {
      EXPECT_EQ(waveInClose(In), MMSYSERR_NOERROR);
    }
  }
  // Count buffers of Size bytes queued with In, kept until the device is closed.
  TQueued& Queue(size_t Count, DWORD Size = HalfSecond) {
    return Queued.emplace_back(In, Count, Size);
  }
  double Seconds(Clock::time_point From, Clock::time_point To) {
    return std::chrono::duration<double>(To - From).count();
  }

  TPulseServer Server;
  TTonePlayer Player;
  const WAVEFORMATEX Format{WAVE_FORMAT_PCM, 2, Rate, BytesPerSecond, 4, 16, 0};
  TReturned Returned;
  std::list<TQueued> Queued;  // before In: freed after the device is closed
  HWAVEIN In = nullptr;
  Clock::time_point Opened;
};

// waveInStop hands back, before it returns, the buffers that filled and the one begun with
// everything captured up to the call; the buffers not begun stay queued, and a start records on
// into them from the present.
TEST_F(WavePulse, StopHandsBackWhatWasCapturedUpToItAndAStartRecordsOn) {
  TQueued& queued = Queue(3);
  const auto started = Clock::now();
  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  ASSERT_EQ(Returned.WaitFor(1).size(), 1u) << "the first buffer did not fill";
  std::this_thread::sleep_until(started + std::chrono::milliseconds(800));  // the timeline
  const auto stopping = Clock::now();
  ASSERT_EQ(waveInStop(In), MMSYSERR_NOERROR);
  const auto stopped = Clock::now();

  const auto data = Returned.Now();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].first, &queued.Headers[0]);
  EXPECT_EQ(data[0].second, HalfSecond);
  EXPECT_EQ(data[1].first, &queued.Headers[1]);
  EXPECT_EQ(queued.Headers[1].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  // All the sound since the start, less what the sound server had not yet passed on (it does so
  // every 50 ms here); the server may stream from the open on, before the start.
  const double captured = double(data[0].second + data[1].second) / BytesPerSecond;
  EXPECT_GE(captured, Seconds(started, stopping) - 0.1);
  EXPECT_LE(captured, Seconds(Opened, stopped) + 0.05);
  EXPECT_EQ(queued.Headers[2].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);

  // Stopped, the device records nothing: the queued buffer waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the time it would take
  EXPECT_EQ(Returned.Now().size(), 2u);
  EXPECT_EQ(queued.Headers[2].dwBytesRecorded, 0u);

  // Started again, it fills the queued buffer with the sound from the present on: half a
  // second's worth takes half a second (none piled up while it was stopped).
  const auto restarted = Clock::now();
  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  const auto more = Returned.WaitFor(3);
  ASSERT_EQ(more.size(), 3u);
  EXPECT_GE(Seconds(restarted, Clock::now()), 0.4);
  EXPECT_EQ(more[2].first, &queued.Headers[2]);
  EXPECT_EQ(more[2].second, HalfSecond);
  EXPECT_EQ(WaveInFailure(In), "");
}

// The time the thread of this process named Name has run so far, in seconds; -1 when there
// is no such thread.
double RunTimeOfThread(const std::string& Name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != Name) continue;
    std::ifstream schedstat(task.path() / "schedstat");  // nanoseconds on the CPU first
    double ns = -1e9;
    schedstat >> ns;
    return ns / 1e9;
  }
  return -1;
}

// Once the sound comes in at a steady pace, the device thread wakes about once a period (a
// period is 100 ms): it does not wake as the server's thread passes a period on and then again
// for the server's lock that thread still holds.
TEST_F(WavePulse, TheDeviceThreadWakesAboutOnceAPeriod) {
  Queue(86, 8192);  // four seconds of the recorder's buffers
  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  ASSERT_GE(Returned.WaitFor(22).size(), 22u);  // past the first second
  ASSERT_GE(RunTimeOfThread("wave in"), 0) << "no device thread named \"wave in\"";
  const uint64_t before = ThreadSleeps(getpid(), "wave in");
  const auto from = Clock::now();
  EXPECT_EQ(Returned.WaitFor(86).size(), 86u);
  const double periods = Seconds(from, Clock::now()) * 10;
  const uint64_t sleeps = ThreadSleeps(getpid(), "wave in") - before;
  EXPECT_LT(sleeps, periods * 1.5) << sleeps << " sleeps in " << periods << " periods";
  EXPECT_EQ(WaveInFailure(In), "");
}

// The device thread sleeps while the sound comes in, from the start on: it wakes when the
// sound server has passed on a period, not for every few frames. Here only a player with a
// long buffer (pacat's) plays into the sink and nothing else records its monitor, as on a
// desktop playing music: as a capture starts, the server's plugin then keeps its descriptor
// ready for a while with nothing to read, and the thread must not spin on it.
TEST(WavePulseLongBuffers, TheDeviceThreadSleepsWhileTheSoundComesIn) {
  TPulseServer server;
  const std::string folder = MakeTempDir("recorder-wave");
  WriteBytes(folder + "/tone.raw", SinePcm(int(Rate), int(Rate) * 30, {440.0, 440.0}, {0.3, 0.3}));
  TPlayers players;
  players.Add(server.Play(folder + "/tone.raw"));
  TReturned returned;
  HWAVEIN in = nullptr;
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, Rate, BytesPerSecond, 4, 16, 0};
  ASSERT_EQ(waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(&TReturned::Proc),
                       reinterpret_cast<DWORD_PTR>(&returned), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR)
      << WaveOpenErrorText();
  // The recorder's buffers: 8192 bytes, 46 ms, less than a period. Two seconds of them.
  TQueued queued(in, 43, 8192);
  const double before = RunTimeOfThread("wave in");
  const auto started = Clock::now();
  EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);  // not ASSERT: the close below must come
  const size_t filled = returned.WaitFor(43).size();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double ran = RunTimeOfThread("wave in") - before;
  EXPECT_EQ(filled, 43u);
  EXPECT_GE(before, 0) << "no device thread named \"wave in\"";
  // A few milliseconds a second; a thread that polls a ready descriptor in a loop runs most of
  // the time.
  EXPECT_LT(ran / seconds, 0.1) << ran << " s on the CPU in " << seconds << " s";
  EXPECT_EQ(WaveInFailure(in), "");
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// After a stop the device closes as usual: the queued buffers come back empty. A stop with
// nothing started hands nothing back; a stop of no device is refused.
TEST_F(WavePulse, AStoppedDeviceClosesAndHandsBackTheQueuedBuffers) {
  EXPECT_EQ(waveInStop(nullptr), MMSYSERR_INVALHANDLE);
  TQueued& queued = Queue(2);
  EXPECT_EQ(waveInStop(In), MMSYSERR_NOERROR);
  EXPECT_TRUE(Returned.Now().empty());

  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // some sound in the first
  ASSERT_EQ(waveInStop(In), MMSYSERR_NOERROR);
  ASSERT_EQ(Returned.Now().size(), 1u);
  EXPECT_GT(Returned.Now()[0].second, 0u);
  EXPECT_LT(Returned.Now()[0].second, HalfSecond);

  ASSERT_EQ(waveInClose(In), MMSYSERR_NOERROR);
  In = nullptr;
  const auto data = Returned.Now();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].first, &queued.Headers[1]);
  EXPECT_EQ(data[1].second, 0u);
  EXPECT_EQ(Returned.Closes, 1);
}

// Counts the output headers handed back (WOM_DONE).
struct TPlayed {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<WAVEHDR*> Done;

  static void Proc(void*, UINT Msg, DWORD_PTR Instance, DWORD_PTR P1, DWORD_PTR) {
    auto* self = reinterpret_cast<TPlayed*>(Instance);
    std::lock_guard lock(self->Lock);
    if (Msg == WOM_DONE) self->Done.push_back(reinterpret_cast<WAVEHDR*>(P1));
    self->Changed.notify_all();
  }
  std::vector<WAVEHDR*> WaitFor(size_t Count) {
    std::unique_lock lock(Lock);
    Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Done.size() >= Count; });
    return Done;
  }
};

// A server gone while both directions run: each device fails with a reason and hands back every
// queued buffer at once, with what was recorded, and then each buffer queued after, unplayed or
// empty. Nothing waits for a buffer that never comes.
TEST_F(WavePulse, AFailedDeviceHandsBackEveryQueuedBufferAndEachQueuedAfter) {
  TPlayed played;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &Format, reinterpret_cast<DWORD_PTR>(&TPlayed::Proc),
                        reinterpret_cast<DWORD_PTR>(&played), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR)
      << WaveOpenErrorText();
  // Two seconds of silence for each direction.
  std::vector<std::vector<char>> blocks(4, std::vector<char>(HalfSecond));
  std::vector<WAVEHDR> outHeaders(5);
  // Closed before the blocks and headers go, also when the test ends early.
  struct TCloseOut {
    HWAVEOUT Out;
    ~TCloseOut() { EXPECT_EQ(waveOutClose(Out), MMSYSERR_NOERROR); }
  } closeOut{out};
  for (size_t i = 0; i < blocks.size(); ++i) {
    outHeaders[i] = WAVEHDR{};
    outHeaders[i].lpData = blocks[i].data();
    outHeaders[i].dwBufferLength = HalfSecond;
    waveOutPrepareHeader(out, &outHeaders[i], sizeof(WAVEHDR));
    ASSERT_EQ(waveOutWrite(out, &outHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  TQueued& queued = Queue(4);
  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  ASSERT_EQ(Returned.WaitFor(1).size(), 1u);  // recording for half a second

  Server.Kill();
  const auto data = Returned.WaitFor(4);
  ASSERT_EQ(data.size(), 4u) << "the input handed back only " << data.size();
  EXPECT_FALSE(WaveInFailure(In).empty());
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(data[i].first, &queued.Headers[i]);
  EXPECT_EQ(data[0].second, HalfSecond);
  ASSERT_EQ(played.WaitFor(4).size(), 4u);
  EXPECT_FALSE(WaveOutFailure(out).empty());

  TQueued& late = Queue(1);
  const auto withLate = Returned.WaitFor(5);
  ASSERT_EQ(withLate.size(), 5u);
  EXPECT_EQ(withLate[4].first, &late.Headers[0]);
  EXPECT_EQ(withLate[4].second, 0u);
  outHeaders[4] = WAVEHDR{};
  outHeaders[4].lpData = blocks[0].data();
  outHeaders[4].dwBufferLength = HalfSecond;
  waveOutPrepareHeader(out, &outHeaders[4], sizeof(WAVEHDR));
  ASSERT_EQ(waveOutWrite(out, &outHeaders[4], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  const auto done = played.WaitFor(5);
  ASSERT_EQ(done.size(), 5u);
  EXPECT_EQ(done[4], &outHeaders[4]);
}

}  // namespace
