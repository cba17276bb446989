// Capture -> playback through a private PulseAudio: the delay between a click played into the
// capture sink and its arrival at the playback sink, next to the bound of nine 8192-byte blocks;
// and the process CPU time per second of sound while capturing in real time.
//
// Both sinks' monitors are read by this program through ALSA's pulse plugin, on threads of its
// own; a click's time is taken when the read that holds it returns, so both ends carry the same
// read granularity (a period of 5 ms).
#include <alsa/asoundlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Synchronize.h"
#include "tests/audio/AudioHarness.h"
#include "tests/platform/sound/SoundTestEnv.h"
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

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TAudioIn* NewCapture(TComponent* Owner) {
  auto* in = new TAudioIn(Owner);
  in->SetInBitsPerSample(16);
  in->SetInChannels(2);
  in->SetInSampleRate(Rate);
  in->SetRecTime(-1);
  return in;
}

void MeasureDelay(TPulseServer& Server, TComponent& Owner) {
  TClickWatcher atCapture("recorder_test_sink.monitor");
  TClickWatcher atPlayback("recorder_play_sink.monitor");
  auto* in = NewCapture(&Owner);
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

void MeasureCaptureCpu(TComponent& Owner) {
  auto* in = NewCapture(&Owner);
  TCollectingOutput out(&Owner);
  out.BlockSize = 16384;
  // Keeps nothing: only the capture's own work counts.
  out.OnCycle = [] {};
  out.SetInput(in);
  out.Run();
  WaitUntil([&] { return in->Position() > 0; }, 10000);
  const int32_t startBytes = in->Position();
  const double startCpu = CpuSeconds();
  const auto startWall = Clock::now();
  WaitUntil([&] { return in->Position() - startBytes >= 5 * Rate * 4; }, 20000);
  const double cpu = CpuSeconds() - startCpu;
  const double wall = std::chrono::duration<double>(Clock::now() - startWall).count();
  const double sound = (in->Position() - startBytes) / double(Rate * 4);
  out.Stop();
  WaitUntil([&] { return out.Status() == 2; }, 5000);
  std::printf(
      "capture, 16-bit stereo 44100 Hz: %.2f s of sound in %.2f s; process CPU %.3f s "
      "per second of sound = %.1f%% of one core\n",
      sound, wall, cpu / sound, 100 * cpu / sound);
}

}  // namespace

int main() {
  SetMainThread();
  TPulseServer server;
  TComponent owner(nullptr);
  MeasureDelay(server, owner);
  MeasureCaptureCpu(owner);
  return 0;
}
