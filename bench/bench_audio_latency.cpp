// Capture -> playback through a private PulseAudio: the delay between a click played into the
// capture sink and its arrival at the playback sink, next to the bound of nine 8192-byte blocks.
// And the cost of recording in real time: the recording chain TAudioIn -> TSoundIndicator ->
// TMP3Out at 128 kbit/s (its values read every 40 ms, as the main window does) against
// `arecord -f cd | lame -b 128` recording the same source in the same run: process CPU per
// second of sound of each, their ratio, and how often the device threads wake.
//
// Both sinks' monitors are read by this program through ALSA's pulse plugin, on threads of its
// own; a click's time is taken when the read that holds it returns, so both ends carry the same
// read granularity (a period of 5 ms).
#include <alsa/asoundlib.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <span>
#include <thread>
#include <vector>

#include "audio/ACS_Audio.h"
#include "audio/ACS_Indicator.h"
#include "audio/ACS_LAME.h"
#include "bench/BenchSupport.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/CaptureHarness.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home(PulseAsoundrc);

using Clock = std::chrono::steady_clock;
constexpr int Rate = 44100;
constexpr int Threshold = 8000;

// Reads a monitor and records when a loud sample arrives after a quiet stretch.
class TClickWatcher {
 public:
  explicit TClickWatcher(const std::string& Source) {
    const std::string name = "pulse:DEVICE=" + Source;
    if (snd_pcm_open(&FPcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0) < 0 ||
        snd_pcm_set_params(FPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, Rate, 1,
                           20000) < 0)
      throw std::runtime_error("cannot read " + Source);
    FThread = std::thread([this] { Watch(); });
  }
  ~TClickWatcher() {
    FStop = true;
    FThread.join();
    snd_pcm_close(FPcm);
  }
  std::vector<Clock::time_point> Clicks() {
    std::lock_guard lock(FLock);
    return FClicks;
  }

 private:
  void Watch() {
    std::vector<int16_t> frames(2 * 220);
    Clock::time_point lastLoud{};
    while (!FStop) {
      const snd_pcm_sframes_t n = snd_pcm_readi(FPcm, frames.data(), 220);
      if (n < 0) {
        snd_pcm_recover(FPcm, static_cast<int>(n), 1);
        continue;
      }
      const auto now = Clock::now();
      bool loud = false;
      for (snd_pcm_sframes_t i = 0; i < n * 2; ++i) loud |= std::abs(frames[i]) > Threshold;
      if (loud && now - lastLoud > std::chrono::milliseconds(300)) {
        std::lock_guard lock(FLock);
        FClicks.push_back(now);
      }
      if (loud) lastLoud = now;
    }
  }

  snd_pcm_t* FPcm = nullptr;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<Clock::time_point> FClicks;
};

// Clicks of 2 ms every Period seconds, 16-bit stereo, after half a second of silence.
std::string ClickFile(int Count, double Period) {
  std::vector<uint8_t> bytes;
  const int total = static_cast<int>((0.5 + Count * Period) * Rate);
  for (int i = 0; i < total; ++i) {
    const double t = i / static_cast<double>(Rate) - 0.5;
    const double phase = t - std::floor(t / Period) * Period;
    const int16_t s = t >= 0 && phase < 0.002 ? 20000 : 0;
    for (int c = 0; c < 2; ++c) {
      bytes.push_back(static_cast<uint8_t>(s & 0xFF));
      bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
  }
  WriteBytes(Home.Path("clicks.raw"), bytes);
  return Home.Path("clicks.raw");
}

double Seconds(const timeval& T) {
  return T.tv_sec + T.tv_usec / 1e6;
}
double CpuSeconds(int Who = RUSAGE_SELF) {
  rusage u{};
  getrusage(Who, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Context switches of this process's device threads ("wave in", "wave out") so far: how often
// they went to sleep and were woken.
uint64_t DeviceThreadWakeups() {
  return ThreadWakeups(getpid(), "wave in") + ThreadWakeups(getpid(), "wave out");
}

void MeasureDelay(TPulseServer& Server, TComponent& Owner) {
  TClickWatcher atCapture("recorder_test_sink.monitor");
  TClickWatcher atPlayback("recorder_play_sink.monitor");
  auto* in = NewCapture(&Owner, -1);
  TAudioOut out(&Owner);
  out.SetInput(in);
  out.Run();
  WaitUntil([&] { return in->Position() > 0; }, 10000);
  const int clicks = 8;
  const pid_t player = Server.Play(ClickFile(clicks, 0.7));
  waitpid(player, nullptr, 0);
  WaitUntil([&] { return atPlayback.Clicks().size() >= static_cast<size_t>(clicks); }, 3000);
  out.Stop();
  WaitUntil([&] { return out.Status() == 2; }, 5000);

  const auto sent = atCapture.Clicks();
  const auto arrived = atPlayback.Clicks();
  double sum = 0, worst = 0;
  int matched = 0;
  for (const auto& s : sent) {
    for (const auto& a : arrived) {
      const double d = std::chrono::duration<double>(a - s).count();
      if (d >= 0 && d < 0.65) {
        sum += d;
        worst = std::max(worst, d);
        ++matched;
        break;
      }
    }
  }
  const double bound = 9.0 * TAudioOut::BlockSize / (Rate * 4);
  std::printf(
      "capture -> playback delay, 16-bit stereo 44100 Hz: %d of %zu clicks arrived, "
      "mean %.0f ms, worst %.0f ms; bound of 9 x 8192 bytes: %.0f ms (mean/bound %.2f)\n",
      matched, sent.size(), matched ? 1000 * sum / matched : 0.0, 1000 * worst, 1000 * bound,
      matched ? sum / matched / bound : 0.0);
  std::printf("playback underruns recovered: %u\n", out.Underruns());
}

constexpr int RecordSeconds = 20;

struct TRecordCost {
  double Cpu = 0, Sound = 0, Wakeups = 0;
};

// The recording chain records RecordSeconds of sound; the indicator is read every 40 ms.
TRecordCost RecordWithChain(TComponent& Owner, const std::string& FileName) {
  auto* in = NewCapture(&Owner, -1);
  TSoundIndicator indicator(&Owner);
  indicator.SetInput(in);
  TMP3Out out(&Owner);
  out.SetInput(&indicator);
  out.SetFileName(FileName);
  std::array<double, TSoundIndicator::BandCount> values{};
  const auto readValues = [&] { indicator.GetValues(values); };
  std::atomic<bool> failed{false};
  out.OnThreadException = [&](TComponent*, const Exception& E) {
    std::fprintf(stderr, "the recording failed: %s\n", E.Message().c_str());
    failed = true;
  };
  out.Run();
  WaitUntil([&] { return in->Position() > 0 || failed; }, 10000);
  const int64_t startBytes = in->Position();
  const double startCpu = CpuSeconds();
  const uint64_t startWakeups = DeviceThreadWakeups();
  const auto startWall = Clock::now();
  const int32_t goal = RecordSeconds * Rate * 4;
  while (in->Position() - startBytes < goal && !failed &&
         Clock::now() - startWall < std::chrono::seconds(3 * RecordSeconds)) {
    readValues();
    // A 40 ms timer of a main loop that sleeps in between.
    for (const auto tick = Clock::now() + std::chrono::milliseconds(40); Clock::now() < tick;)
      CheckSynchronize(static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(tick - Clock::now()).count()));
  }
  TRecordCost cost;
  cost.Cpu = CpuSeconds() - startCpu;
  cost.Wakeups = static_cast<double>(DeviceThreadWakeups() - startWakeups);
  cost.Sound = (in->Position() - startBytes) / double(Rate * 4);
  out.Stop();
  WaitUntil([&] { return out.Status() == 2; }, 5000);
  return cost;
}

// The command-line reference records RecordSeconds of the same source.
TRecordCost RecordWithCommandLine(const std::string& FileName) {
  const double startCpu = CpuSeconds(RUSAGE_CHILDREN);
  const int status = RunProgram({"sh", "-c",
                                 "arecord -q -f cd -d " + std::to_string(RecordSeconds) +
                                     " | lame --quiet -b 128 - '" + FileName + "'"});
  TRecordCost cost;
  cost.Cpu = CpuSeconds(RUSAGE_CHILDREN) - startCpu;
  cost.Sound = status == 0 ? RecordSeconds : 0;
  return cost;
}

void MeasureRecordingCost(TPulseServer& Server, TComponent& Owner) {
  const std::vector<uint8_t> pcm = BenchPcm();  // 60 s: long enough for both recordings
  WriteBytes(Home.Path("music.raw"), pcm);
  const pid_t player = Server.Play(Home.Path("music.raw"));
  const TRecordCost chain = RecordWithChain(Owner, Home.Path("chain.mp3"));
  const TRecordCost reference = RecordWithCommandLine(Home.Path("reference.mp3"));
  kill(player, SIGTERM);
  waitpid(player, nullptr, 0);
  if (chain.Sound <= 0 || reference.Sound <= 0) {
    std::printf("recording cost: a recording failed (chain %.1f s, reference %.1f s of sound)\n",
                chain.Sound, reference.Sound);
    return;
  }
  const double chainCpu = chain.Cpu / chain.Sound, referenceCpu = reference.Cpu / reference.Sound;
  std::printf("recording 16-bit stereo 44100 Hz at 128 kbit/s from a PulseAudio monitor:\n");
  std::printf(
      "  TAudioIn -> TSoundIndicator -> TMP3Out: %.1f s of sound, CPU %.3f s per second "
      "of sound (%.1f%% of one core)\n",
      chain.Sound, chainCpu, 100 * chainCpu);
  std::printf(
      "  arecord -f cd | lame -b 128:           %.1f s of sound, CPU %.3f s per second "
      "of sound (%.1f%% of one core)\n",
      reference.Sound, referenceCpu, 100 * referenceCpu);
  std::printf("  CPU ratio chain / command line: %.2f (goal: at most 1.0)\n",
              chainCpu / referenceCpu);
  std::printf("  device threads' wake-ups: %.0f per second of sound\n",
              chain.Wakeups / chain.Sound);
}

}  // namespace

int main() {
  SetMainThread();
  TPulseServer server;
  TComponent owner(nullptr);
  MeasureDelay(server, owner);
  MeasureRecordingCost(server, owner);
  return 0;
}
