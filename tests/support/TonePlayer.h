// A timed marker in the sound a recording captures: plays silence, then a tone for a while, then
// silence again into a sink of the private PulseAudio, through ALSA's pulse plugin on a thread of
// its own with a small buffer, and tells when the tone began and ended reaching the sink (the
// time of the write plus the stream's delay then). With the tone's place in a decoded recording,
// that maps the recording onto the clock. Linux only; the test links ALSA.
//
// The sink's monitor is the recording's source. A null sink that no client asks for a short
// latency renders its sound up to two seconds ahead, and its monitor delivers it only then: a
// capture that starts meanwhile gets nothing until the next of those renders, and the sound
// before it is lost, as no microphone would lose it. So the player keeps a capture of its own on
// the monitor that asks for a short latency, and the constructor returns once that capture gets
// sound at a steady pace: the sink renders in short steps from then on, as a real source
// delivers.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Mp3Decode.h"
#include "tests/support/Signals.h"

class TTonePlayer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int Rate = 44100;
  static constexpr double Hz = 440, Amplitude = 12000;

  // Silence until StartTone, the tone until StopTone, then silence until this goes.
  explicit TTonePlayer(const std::string& Sink = "recorder_test_sink") {
    const std::string name = "pulse:DEVICE=" + Sink;
    if (snd_pcm_open(&FPcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      FPcm = nullptr;
      throw std::runtime_error("cannot play into " + Sink);
    }
    if (snd_pcm_set_params(FPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, Rate, 1,
                           40000) < 0) {
      snd_pcm_close(FPcm);
      throw std::runtime_error("cannot set up the playback into " + Sink);
    }
    const std::string monitor = "pulse:DEVICE=" + Sink + ".monitor";
    if (snd_pcm_open(&FKeeper, monitor.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0 ||
        snd_pcm_set_params(FKeeper, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, Rate,
                           1, 20000) < 0 ||
        snd_pcm_start(FKeeper) < 0) {
      if (FKeeper != nullptr) snd_pcm_close(FKeeper);
      snd_pcm_close(FPcm);
      throw std::runtime_error("cannot capture from " + Sink + ".monitor");
    }
    FThread = std::thread([this] { Play(); });
    // Steady: a tenth of a second of the monitor's sound has come in steps of at most 50 ms.
    bool steady;
    {
      std::unique_lock lock(FLock);
      steady = FSteadied.wait_for(lock, std::chrono::seconds(10), [this] { return FSteady; });
    }
    if (!steady) {
      FEnd = true;
      FThread.join();
      snd_pcm_close(FKeeper);
      snd_pcm_close(FPcm);
      throw std::runtime_error("the monitor of " + Sink + " delivers no steady sound");
    }
  }
  ~TTonePlayer() {
    FEnd = true;
    FThread.join();
    snd_pcm_close(FKeeper);
    snd_pcm_close(FPcm);
  }
  TTonePlayer(const TTonePlayer&) = delete;
  TTonePlayer& operator=(const TTonePlayer&) = delete;

  void StartTone() { FToneWanted = true; }
  void StopTone() { FToneWanted = false; }

  // When the tone's first and last samples reached the sink; empty until they were played.
  std::optional<Clock::time_point> ToneStart() {
    std::lock_guard lock(FLock);
    return FToneStart;
  }
  std::optional<Clock::time_point> ToneEnd() {
    std::lock_guard lock(FLock);
    return FToneEnd;
  }

 private:
  static constexpr int BlockFrames = 220;  // 5 ms

  void Play() {
    std::vector<int16_t> block(2 * BlockFrames);
    bool toneOn = false;
    int64_t phase = 0;
    std::vector<int16_t> kept(2 * 4096);
    std::optional<Clock::time_point> lastKept, steadySince;
    while (!FEnd) {
      // The monitor's capture is kept drained; its pace tells when the sink renders in short
      // steps.
      for (snd_pcm_sframes_t k; (k = snd_pcm_readi(FKeeper, kept.data(), 4096)) != 0;) {
        if (k == -EAGAIN) break;
        if (k < 0) {
          snd_pcm_recover(FKeeper, static_cast<int>(k), 1);
          snd_pcm_start(FKeeper);
          break;
        }
        const auto now = Clock::now();
        if (!lastKept || now - *lastKept > std::chrono::milliseconds(50)) steadySince = now;
        lastKept = now;
        if (now - *steadySince >= std::chrono::milliseconds(100)) {
          std::lock_guard lock(FLock);
          FSteady = true;
          FSteadied.notify_all();
        }
      }
      const bool want = FToneWanted;
      for (int i = 0; i < BlockFrames; ++i) {
        const int16_t v = want ? SineSample(Hz, Rate, Amplitude, phase++) : int16_t{0};
        block[2 * i] = block[2 * i + 1] = v;
      }
      snd_pcm_sframes_t n = snd_pcm_writei(FPcm, block.data(), BlockFrames);
      if (n < 0) {
        snd_pcm_recover(FPcm, static_cast<int>(n), 1);
        continue;
      }
      // The first frame of the block plays once the frames queued before it have played.
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(FPcm, &delay) < 0) delay = 0;
      const auto at =
          Clock::now() + std::chrono::microseconds((int64_t(delay) - BlockFrames) * 1000000 / Rate);
      if (want != toneOn) {
        std::lock_guard lock(FLock);
        (want ? FToneStart : FToneEnd) = at;
        toneOn = want;
      }
    }
  }

  snd_pcm_t* FPcm = nullptr;
  snd_pcm_t* FKeeper = nullptr;  // the capture on the sink's monitor; the play thread's
  std::thread FThread;
  std::atomic<bool> FEnd{false}, FToneWanted{false};
  std::mutex FLock;
  std::optional<Clock::time_point> FToneStart, FToneEnd;  // guarded by FLock
  bool FSteady = false;                                   // guarded by FLock
  std::condition_variable FSteadied;
};

// Where a tone of about TTonePlayer::Amplitude starts and ends in one channel of a decoded
// recording: the first and last samples louder than half of it (frames; -1 when none is).
struct TToneSpan {
  long First = -1, Last = -1;
};
inline TToneSpan FindToneSpan(const std::vector<int16_t>& Channel) {
  TToneSpan span;
  const int threshold = static_cast<int>(TTonePlayer::Amplitude / 2);
  for (size_t i = 0; i < Channel.size(); ++i)
    if (std::abs(Channel[i]) > threshold) {
      if (span.First < 0) span.First = static_cast<long>(i);
      span.Last = static_cast<long>(i);
    }
  return span;
}

inline double SecondsBetween(TTonePlayer::Clock::time_point From,
                             TTonePlayer::Clock::time_point To) {
  return std::chrono::duration<double>(To - From).count();
}

// Where a decoded recording of the tone lies on the clock, in seconds after Reference: the times
// its first sample and its end were recorded, found from where the tone starts in it. The tone's
// length in the recording is checked against the one played, so a marker that was not found
// where it should be fails the test.
struct TRecordingOnTheClock {
  double Begin = 0, End = 0;
};
inline TRecordingOnTheClock PlaceOnTheClock(const TDecoded& D, TTonePlayer& Player,
                                            TTonePlayer::Clock::time_point Reference) {
  const TToneSpan span = FindToneSpan(D.Channel(0));
  if (span.First < 0 || !Player.ToneStart() || !Player.ToneEnd())
    throw std::runtime_error("the tone is not in the recording");
  const double played = SecondsBetween(*Player.ToneStart(), *Player.ToneEnd());
  const double recorded = double(span.Last + 1 - span.First) / TTonePlayer::Rate;
  if (std::abs(played - recorded) > 0.05)
    throw std::runtime_error("the tone lasts " + std::to_string(recorded) +
                             " s in the recording, played " + std::to_string(played) + " s");
  const double toneAt = SecondsBetween(Reference, *Player.ToneStart());
  return {toneAt - double(span.First) / TTonePlayer::Rate,
          toneAt + double(D.Frames() - span.First) / TTonePlayer::Rate};
}
