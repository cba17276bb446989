// Test signals, on Linux and Windows: the one sine generator of the tests and benchmarks, and the
// measures that compare what came back (decoded, captured or played) with what went in. All of
// it is 16-bit PCM, interleaved when it has several channels. Pure functions: no waits, no I/O.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

// Sample Index of a sine of Hz at Rate samples a second, Level (in sample units, at most 32767)
// at its peak and starting at Phase (radians), rounded to the nearest sample value.
inline int16_t SineSample(double Hz, double Rate, double Level, int64_t Index, double Phase = 0) {
  return static_cast<int16_t>(
      std::lround(Level * std::sin(2 * std::numbers::pi * Hz * Index / Rate + Phase)));
}

// Interleaved 16-bit PCM as bytes: a sine of Hz[c] and Amplitude[c] (of full scale) per channel.
inline std::vector<uint8_t> SinePcm(int Rate, int Frames, std::vector<double> Hz,
                                    std::vector<double> Amplitude) {
  const size_t channels = Hz.size();
  std::vector<uint8_t> out(static_cast<size_t>(Frames) * channels * 2);
  auto* s = reinterpret_cast<int16_t*>(out.data());
  for (int i = 0; i < Frames; ++i)
    for (size_t c = 0; c < channels; ++c)
      s[static_cast<size_t>(i) * channels + c] = SineSample(Hz[c], Rate, 32767 * Amplitude[c], i);
  return out;
}

// The power of the Hz component of one channel of interleaved 16-bit PCM bytes (Goertzel's
// filter over Frames frames from frame From; Channels channels at Rate), per frame squared.
inline double TonePower(const std::vector<uint8_t>& Pcm, int Rate, int Channels, size_t From,
                        size_t Frames, double Hz) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * Hz / Rate);
  double s1 = 0, s2 = 0;
  const size_t frameBytes = static_cast<size_t>(Channels) * 2;
  for (size_t f = From; f < From + Frames && (f + 1) * frameBytes <= Pcm.size(); ++f) {
    const auto x = static_cast<int16_t>(Pcm[f * frameBytes] | Pcm[f * frameBytes + 1] << 8);
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (double(Frames) * double(Frames));
}

inline double Rms(const std::vector<int16_t>& x, size_t From, size_t Count) {
  double sum = 0;
  for (size_t i = From; i < From + Count; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(Count));
}

// Normalised correlation of x[From..From+Count) with y shifted by Lag.
inline double Correlation(const std::vector<int16_t>& x, const std::vector<int16_t>& y, size_t From,
                          size_t Count, size_t Lag) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = From; i < From + Count; ++i) {
    xy += double(x[i]) * y[i + Lag];
    xx += double(x[i]) * x[i];
    yy += double(y[i + Lag]) * y[i + Lag];
  }
  return xx == 0 || yy == 0 ? 0 : xy / std::sqrt(xx * yy);
}

// The lag (0..MaxLag) at which y best matches x over a window: the decoder's output starts
// late by the encoder's delay.
inline size_t BestLag(const std::vector<int16_t>& x, const std::vector<int16_t>& y, size_t From,
                      size_t Count, size_t MaxLag) {
  size_t best = 0;
  double bestC = -2;
  for (size_t lag = 0; lag <= MaxLag; ++lag) {
    const double c = Correlation(x, y, From, Count, lag);
    if (c > bestC) bestC = c, best = lag;
  }
  return best;
}

// The strength of one frequency in a signal (Goertzel), relative to a pure sine of the signal's
// RMS: about 1 for the tone alone, 0 for silence.
inline double ToneShare(const std::vector<int16_t>& X, double Hz, double Rate) {
  if (X.empty()) return 0;
  const double w = 2 * std::numbers::pi * Hz / Rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (int16_t v : X) {
    const double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
    energy += double(v) * v;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;  // |X(f)|^2
  // A pure sine of amplitude A over N samples gives |X|^2 = (A N / 2)^2 and energy A^2 N / 2.
  return energy == 0 ? 0 : std::sqrt(power / (energy * X.size() / 2.0));
}

// The frequency among 100..2000 Hz (in steps of 10) that a 44.1 kHz signal holds most of.
inline int StrongestFrequency(const std::vector<int16_t>& X) {
  int best = 0;
  double bestShare = -1;
  for (int hz = 100; hz <= 2000; hz += 10) {
    const double share = ToneShare(X, hz, 44100);
    if (share > bestShare) {
      bestShare = share;
      best = hz;
    }
  }
  return best;
}

// The peak and the zero crossings of the left channel of Seconds of 16-bit stereo sound at
// 44100 Hz, from byte From (as far as Pcm goes).
struct TSignal {
  int Peak = 0;
  int ZeroCrossings = 0;
};
inline TSignal Measure(const std::vector<uint8_t>& Pcm, size_t From, double Seconds) {
  TSignal r;
  const size_t frames = static_cast<size_t>(Seconds * 44100);
  int16_t previous = 0;
  for (size_t f = 0; f < frames && From + f * 4 + 1 < Pcm.size(); ++f) {
    int16_t s;
    std::memcpy(&s, &Pcm[From + f * 4], 2);
    r.Peak = std::max(r.Peak, std::abs(static_cast<int>(s)));
    if (f > 0 && (previous < 0) != (s < 0)) ++r.ZeroCrossings;
    previous = s;
  }
  return r;
}
