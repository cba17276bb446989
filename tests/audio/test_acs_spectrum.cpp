/*
 * Checks the spectrum helpers against values worked out independently: the Hann window in its
 * symmetric and periodic forms, MultiplyInPlace, FFT against direct sums of the transform's
 * definition, FFT in a forward-then-inverse round trip, and the clamping in LogMagnitudes. Noise
 * gives each FFT case reproducible pseudo-random input, so a failure repeats with the same
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "audio/ACS_Spectrum.h"

namespace {

// Each value takes two steps of a linear congruential generator, one for Re and one for Im. Seed
// >> 8 keeps 24 bits, so the cast stays non-negative, and dividing by 65536 and then subtracting
// 128 puts each part in [-128, 128).
std::vector<TComplex> Noise(int32_t N, uint32_t Seed) {
  std::vector<TComplex> v(static_cast<size_t>(N));
  for (auto& c : v) {
    Seed = Seed * 1664525u + 1013904223u;
    c.Re = static_cast<int32_t>(Seed >> 8) / 65536.0 - 128.0;
    Seed = Seed * 1664525u + 1013904223u;
    c.Im = static_cast<int32_t>(Seed >> 8) / 65536.0 - 128.0;
  }
  return v;
}

TEST(HannWindow, SymmetricAndPeriodicForms) {
  std::vector<double> t(1024);
  HannWindow(t.data(), 1024, true);
  EXPECT_EQ(t[0], 0.0);
  EXPECT_NEAR(t[1023], 0.0, 1e-12);
  // The symmetric form divides by n - 1: (1 - cos(2π·63/1023)) / 2 = (1 - 0.9261) / 2 ≈ 0.0370.
  EXPECT_NEAR(t[63], 0.0370, 5e-5);
  for (int i = 0; i < 512; ++i) EXPECT_NEAR(t[i], t[1023 - i], 1e-12) << i;

  // The periodic form divides by n: its middle entry is 1 and its last is not 0.
  std::vector<double> p(8);
  HannWindow(p.data(), 8, false);
  EXPECT_EQ(p[0], 0.0);
  // With n = 8, entry 4 is (1 - cos(π)) / 2 = 1 and entry 7 is (1 - cos(7π/4)) / 2 ≈ 0.146, hence
  // above 0.1.
  EXPECT_NEAR(p[4], 1.0, 1e-12);
  EXPECT_NEAR(p[7], (1 - std::cos(7 * 2 * std::numbers::pi / 8)) / 2, 1e-10);
  EXPECT_GT(p[7], 0.1);
}

TEST(MultiplyInPlace, MultipliesOnlyCountValues) {
  const double factors[] = {2.0, -0.5, 0.0, 9.0};
  double values[] = {3.0, 4.0, 5.0, 7.0};
  // A count of 3 must leave values[3] at 7; if the call touched it, the factor 9 would make it 63.
  MultiplyInPlace(factors, values, 3);
  EXPECT_EQ(values[0], 6.0);
  EXPECT_EQ(values[1], -2.0);
  EXPECT_EQ(values[2], 0.0);
  EXPECT_EQ(values[3], 7.0);
}

TEST(FFT, ConstantGoesToBinZero) {
  std::vector<TComplex> d(64, TComplex{1.0, 0.0});
  // The forward transform divides by n, so 64 ones sum to 64 in bin zero and come out as 1.
  FFT(d.data(), 64, 1);
  EXPECT_NEAR(d[0].Re, 1.0, 1e-15);
  EXPECT_NEAR(d[0].Im, 0.0, 1e-15);
  for (int k = 1; k < 64; ++k) {
    EXPECT_NEAR(d[k].Re, 0.0, 1e-15) << k;
    EXPECT_NEAR(d[k].Im, 0.0, 1e-15) << k;
  }
}

TEST(FFT, SingleValueIsUnchanged) {
  for (int direction : {0, 1}) {
    TComplex d{3.5, -2.25};
    // A one-value transform is the identity in both directions, because the forward scaling is a
    // division by 1.
    FFT(&d, 1, direction);
    EXPECT_EQ(d.Re, 3.5);
    EXPECT_EQ(d.Im, -2.25);
  }
}

// Forward is the scaled transform with e^(-i...), any other direction the unscaled inverse.
TEST(FFT, MatchesTheDefiningSumsInBothDirections) {
  for (int32_t n : {2, 8, 64, 256}) {
    for (int direction : {1, 0, -1}) {
      // Seeding with n + direction gives each size and direction its own input.
      const std::vector<TComplex> x = Noise(n, static_cast<uint32_t>(n + direction));
      std::vector<TComplex> d = x;
      FFT(d.data(), n, direction);
      const double sign = direction == 1 ? -1.0 : 1.0;
      for (int32_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (int32_t j = 0; j < n; ++j)
          sum += std::complex<double>(x[j].Re, x[j].Im) *
                 std::polar(1.0, sign * 2 * std::numbers::pi * j * k / n);
        // Only the forward direction carries the 1/n factor, matching how FFT scales.
        if (direction == 1) sum /= n;
        EXPECT_NEAR(d[k].Re, sum.real(), 1e-9) << n << " " << direction << " " << k;
        EXPECT_NEAR(d[k].Im, sum.imag(), 1e-9) << n << " " << direction << " " << k;
      }
    }
  }
}

TEST(FFT, ForwardThenInverseRestoresTheInput) {
  for (int32_t n : {4, 64, 1024}) {
    const std::vector<TComplex> x = Noise(n, 7);
    std::vector<TComplex> d = x;
    // Because only the forward pass scales by 1/n, forward then inverse needs no further scaling
    // to give back x.
    FFT(d.data(), n, 1);
    FFT(d.data(), n, 0);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(d[i].Re, x[i].Re, 1e-9) << n << " " << i;
      EXPECT_NEAR(d[i].Im, x[i].Im, 1e-9) << n << " " << i;
    }
  }
}

// The cases show that the result is Offset plus log10 of the magnitude, raised to 0 when negative:
// 0.5 with offset 1 gives 1 - 0.301 = 0.699, 1000 with offset -2 gives 1, and 0.001 with offset 2
// gives -1 and so 0. A zero magnitude gives 0 whatever the offset.
TEST(LogMagnitudes, ClampsAtZero) {
  struct Case {
    TComplex In;
    int32_t Offset;
    double Out;
  };
  const Case cases[] = {
      {{1, 0}, 0, 0.0},
      {{100, 0}, 0, 2.0},
      {{0.5, 0}, 0, 0.0},
      {{0, 0}, 0, 0.0},
      {{0, 0}, 3, 0.0},
      {{-3, 4}, 0, std::log10(5.0)},
      {{0.5, 0}, 1, 1 + std::log10(0.5)},
      {{0, -1000}, -2, 1.0},
      {{0.001, 0}, 2, 0.0},
  };
  for (const Case& c : cases) {
    // Because it starts at -1, an output the call never wrote cannot pass as a clamped 0.
    double out = -1;
    LogMagnitudes(&c.In, &out, 1, c.Offset);
    EXPECT_NEAR(out, c.Out, 1e-15) << c.In.Re << "+" << c.In.Im << "i offset " << c.Offset;
  }
  // Count values are converted, no more.
  const TComplex in[3] = {{10, 0}, {1000, 0}, {1e6, 0}};
  double out[3] = {-1, -1, -1};
  LogMagnitudes(in, out, 2, 0);
  EXPECT_NEAR(out[0], 1.0, 1e-15);
  EXPECT_NEAR(out[1], 3.0, 1e-15);
  EXPECT_EQ(out[2], -1.0);
}

}  // namespace
