// The wave services of the Windows build on a real sound server: Wine's winmm over its
// PulseAudio driver, reaching the private server that with-sound-server starts for each test.
// Capture records the monitor of "recorder_test_sink", into which the test plays a tone;
// playback goes to "recorder_play_sink", whose monitor the test records.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "tests/windows/sound/SoundServer.h"

using namespace sound_test;

namespace {

using Clock = std::chrono::steady_clock;

// The system's result codes are plain int constants; results are MMRESULT.
constexpr MMRESULT Ok = MMSYSERR_NOERROR;
constexpr MMRESULT BadDeviceID = MMSYSERR_BADDEVICEID;

// Waits until Name's Unix listing ("pactl list short <Name>") has a line, as a sign that a
// stream has connected; false when none has within TimeoutMs.
bool StreamConnected(const std::string& Name, int TimeoutMs = 10000) {
  const auto until = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (Clock::now() < until)
    if (!UnixOutput("list-" + Name, "pactl list short " + Name).empty()) return true;
  return false;
}

// The headers a device has handed back, in order, with the times they came back.
class THeaderQueue {
 public:
  static void CALLBACK Proc(void*, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR) {
    if (Msg != WIM_DATA && Msg != WOM_DONE) return;
    auto* self = reinterpret_cast<THeaderQueue*>(Instance);
    std::lock_guard lock(self->FMutex);
    self->FReturned.push_back(reinterpret_cast<WAVEHDR*>(Param1));
    self->FTimes.push_back(Clock::now());
    self->FChanged.notify_all();
  }
  bool WaitFor(size_t Count, int TimeoutMs) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                             [&] { return FReturned.size() >= Count; });
  }
  std::vector<WAVEHDR*> Returned() {
    std::lock_guard lock(FMutex);
    return FReturned;
  }
  std::vector<Clock::time_point> Times() {
    std::lock_guard lock(FMutex);
    return FTimes;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<WAVEHDR*> FReturned;
  std::vector<Clock::time_point> FTimes;
};

constexpr WAVEFORMATEX Stereo16{WAVE_FORMAT_PCM, 2, Rate, BytesPerSecond, 4, 16, 0};

class WaveServices : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_SERVICE(!UnixDir().empty(), NoServerReason); }
};

TEST_F(WaveServices, TheServersDevicesAreListedWithAWaveVolume) {
  ASSERT_GE(waveInGetNumDevs(), 1u);
  ASSERT_GE(waveOutGetNumDevs(), 1u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), Ok);
  EXPECT_NE(caps.dwSupport & WAVECAPS_VOLUME, 0u) << caps.szPname;
}

TEST_F(WaveServices, AFailedOpenIsExplainedWithTheDeviceAndTheSystemsReason) {
  const UINT missing = waveInGetNumDevs();
  HWAVEIN in = nullptr;
  const MMRESULT noDevice = waveInOpen(&in, missing, &Stereo16, 0, 0, CALLBACK_NULL);
  EXPECT_EQ(noDevice, BadDeviceID);
  const std::string prefix = "Cannot open the sound input device " + std::to_string(missing) + ": ";
  const std::string text = WaveInOpenErrorText(missing, noDevice);
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_GT(text.size(), prefix.size() + 5) << text;

  WAVEFORMATEX odd = Stereo16;
  odd.wFormatTag = 0x7777;  // no such format
  HWAVEOUT out = nullptr;
  const MMRESULT badFormat = waveOutOpen(&out, 0, &odd, 0, 0, CALLBACK_NULL);
  ASSERT_NE(badFormat, Ok);
  WAVEOUTCAPSW caps{};
  ASSERT_EQ(waveOutGetDevCapsW(0, &caps, sizeof caps), Ok);
  wchar_t reason[MAXERRORLENGTH] = {};
  waveOutGetErrorTextW(badFormat, reason, MAXERRORLENGTH);
  // The name and the reason come from UTF-16 text.
  EXPECT_EQ(Wide(WaveOutOpenErrorText(0, badFormat)), L"Cannot open the sound output device 0 (\"" +
                                                          std::wstring(caps.szPname) + L"\"): " +
                                                          reason);
  EXPECT_EQ(WaveOutOpenErrorText(0, Ok), "");
}

// Capture through winmm gets every byte: buffers for three seconds come back full, in order, at
// the pace of the sound once it runs, holding the tone played into the sink without a gap.
TEST_F(WaveServices, CaptureRecordsThePlayedToneByteForByteInRealTime) {
  const TUnixCommand player = PlayIntoCapture("tone", Sine(8, 1000, 10000));
  ASSERT_TRUE(StreamConnected("sink-inputs"));

  THeaderQueue queue;
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, 0, &Stereo16, reinterpret_cast<DWORD_PTR>(&THeaderQueue::Proc),
                       reinterpret_cast<DWORD_PTR>(&queue), CALLBACK_FUNCTION),
            Ok);
  constexpr int Buffers = 12;  // a quarter of a second each
  std::vector<std::vector<char>> bytes(Buffers, std::vector<char>(BytesPerSecond / 4));
  std::vector<WAVEHDR> headers(Buffers);
  for (int i = 0; i < Buffers; ++i) {
    headers[i] = WAVEHDR{};
    headers[i].lpData = bytes[i].data();
    headers[i].dwBufferLength = static_cast<DWORD>(bytes[i].size());
    ASSERT_EQ(waveInPrepareHeader(in, &headers[i], sizeof(WAVEHDR)), Ok);
    ASSERT_EQ(waveInAddBuffer(in, &headers[i], sizeof(WAVEHDR)), Ok);
  }
  const auto start = Clock::now();
  ASSERT_EQ(waveInStart(in), Ok);
  const bool allBack = queue.WaitFor(Buffers, 15000);
  waveInReset(in);
  for (auto& header : headers) waveInUnprepareHeader(in, &header, sizeof(WAVEHDR));
  waveInClose(in);
  ASSERT_TRUE(allBack);

  std::vector<uint8_t> pcm;
  const auto returned = queue.Returned();
  for (int i = 0; i < Buffers; ++i) {
    EXPECT_EQ(returned[i], &headers[i]);
    EXPECT_EQ(headers[i].dwBytesRecorded, headers[i].dwBufferLength) << "buffer " << i;
    pcm.insert(pcm.end(), bytes[i].begin(), bytes[i].begin() + headers[i].dwBytesRecorded);
  }
  EXPECT_EQ(pcm.size(), size_t(3 * BytesPerSecond));
  // The first buffer waits for the stream to start; the other eleven quarters of a second follow
  // in real time.
  const auto times = queue.Times();
  const auto seconds = [](Clock::duration D) { return std::chrono::duration<double>(D).count(); };
  const double first = seconds(times.front() - start), rest = seconds(times.back() - times.front());
  std::cout << "[ measure  ] first capture buffer (0.25 s) back after " << first
            << " s, the next 2.75 s of buffers in " << rest << " s\n";
  EXPECT_LT(first, 3.0);
  EXPECT_NEAR(rest, 2.75, 0.3);
  // From half a second on, two and a half seconds of a 1 kHz tone: 5000 zero crossings.
  const TSignal tone = Measure(pcm, BytesPerSecond / 2, 2.5);
  EXPECT_GT(tone.Peak, 9000);
  EXPECT_NEAR(tone.ZeroCrossings, 5000, 20);
}

// Plays Seconds of a 1 kHz tone through waveOut device 0 while the play sink's monitor is
// recorded; returns what was recorded.
std::vector<uint8_t> PlayAndListen(double Seconds, int Amplitude, DWORD Volume = 0xFFFFFFFF) {
  const std::string file = UnixDir() + "/heard.raw";
  const TUnixCommand listener("listener",
                              "timeout " + std::to_string(int(Seconds) + 4) +
                                  " parec --raw --format=s16le --rate=44100 --channels=2 "
                                  "--device=recorder_play_sink.monitor " +
                                  file);
  if (!StreamConnected("source-outputs")) return {};
  THeaderQueue queue;
  HWAVEOUT out = nullptr;
  if (waveOutOpen(&out, 0, &Stereo16, reinterpret_cast<DWORD_PTR>(&THeaderQueue::Proc),
                  reinterpret_cast<DWORD_PTR>(&queue), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
    return {};
  if (Volume != 0xFFFFFFFF) waveOutSetVolume(0u, Volume);
  std::vector<uint8_t> tone = Sine(Seconds, 1000, Amplitude);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(tone.data());
  header.dwBufferLength = static_cast<DWORD>(tone.size());
  waveOutPrepareHeader(out, &header, sizeof header);
  waveOutWrite(out, &header, sizeof header);
  const bool played = queue.WaitFor(1, int(Seconds * 1000) + 5000);
  waveOutReset(out);
  waveOutUnprepareHeader(out, &header, sizeof header);
  waveOutClose(out);
  if (!played || listener.Wait(15000) < 0) return {};
  return ReadUnixFile(file);
}

struct TToneSpan {
  double Seconds = 0;  // from the first to the last loud 10 ms
  size_t End = 0;      // byte after the last loud 10 ms
};

TToneSpan ToneSpan(const std::vector<uint8_t>& Pcm, int Threshold) {
  constexpr size_t Window = BytesPerSecond / 100;
  size_t first = SIZE_MAX, last = 0;
  for (size_t at = 0; at + Window <= Pcm.size(); at += Window)
    if (Measure(Pcm, at, 0.01).Peak > Threshold) {
      first = std::min(first, at);
      last = at + Window;
    }
  if (first == SIZE_MAX) return {};
  return {double(last - first) / BytesPerSecond, last};
}

// Playback reaches the server: the tone's end plays whole; the start of a stream is lost (Wine's
// driver fills the server's buffer before it starts it), which the test measures and bounds.
TEST_F(WaveServices, PlaybackReachesTheSinkAndOnlyItsStartIsLost) {
  const auto heard = PlayAndListen(4, 12000);
  const TToneSpan span = ToneSpan(heard, 6000);
  std::cout << "[ measure  ] of 4 s played, " << span.Seconds << " s reached the sink (lost "
            << 4 - span.Seconds << " s)\n";
  ASSERT_GT(span.Seconds, 2.5) << heard.size() << " bytes heard";
  EXPECT_LE(span.Seconds, 4.02);
  // The two seconds before its end (the last 10 ms window left out, being partly past it) are the
  // tone, whole: 3960 zero crossings at full level.
  const TSignal tail = Measure(heard, span.End - 2 * BytesPerSecond, 1.98);
  EXPECT_NEAR(tail.ZeroCrossings, 3960, 20);
  EXPECT_GT(tail.Peak, 11000);
}

// The wave output volume by device number: written, read back, and heard.
TEST_F(WaveServices, TheWaveVolumeByDeviceNumberReadsBackAndScalesWhatIsPlayed) {
  // A uniform control (Wine's) keeps one level: the mean of the two sides, read on both.
  for (const DWORD volume : {0x00000000u, 0x40004000u, 0x8000C000u, 0xFFFF0000u, 0xFFFFFFFFu}) {
    ASSERT_EQ(waveOutSetVolume(0u, volume), Ok);
    DWORD read = 0x12345678;
    ASSERT_EQ(waveOutGetVolume(0u, &read), Ok);
    const DWORD mean = ((volume & 0xFFFF) + (volume >> 16) + 1) / 2;
    EXPECT_TRUE(read == volume || read == (mean | mean << 16))
        << std::hex << "set " << volume << ", read " << read;
  }
  DWORD untouched = 0x12345678;
  EXPECT_NE(waveOutGetVolume(waveOutGetNumDevs() + 5, &untouched), Ok);
  EXPECT_EQ(untouched, 0x12345678u);

  // A quarter of the volume on both sides: the tone comes out at a quarter of its level.
  const auto heard = PlayAndListen(3, 16000, 0x40004000);
  const TToneSpan span = ToneSpan(heard, 2000);
  ASSERT_GT(span.Seconds, 1.5) << heard.size() << " bytes heard";
  const TSignal tail = Measure(heard, span.End - BytesPerSecond, 0.98);
  EXPECT_NEAR(tail.Peak, 4000, 400);
  EXPECT_NEAR(tail.ZeroCrossings, 1960, 20);
  waveOutSetVolume(0u, 0xFFFFFFFF);
}

}  // namespace
