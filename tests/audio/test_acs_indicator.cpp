#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/ACS_Indicator.h"
#include "audio/ACS_Spectrum.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/Signals.h"
#include "tests/support/Wait.h"

namespace {

using TValues = std::array<double, TSoundIndicator::BandCount>;

// The measuring written plainly, block by block, with the spectrum routines: the yardstick for
// the indicator's faster arithmetic.
class TReferenceMeter {
 public:
  TReferenceMeter() { HannWindow(FWindow, 1024, true); }

  void Pull(const uint8_t* Bytes, int32_t Count, int Bits, int Channels) {
    const std::vector<uint8_t> scratch(Bytes, Bytes + Count);
    const uint8_t* p = scratch.data();
    const bool mono = Channels == 1;
    const int32_t frames = Bits == 8 ? (mono ? Count : Count / 2) : (mono ? Count / 2 : Count / 4);
    const int32_t blocks = frames / 64;
    for (int32_t b = 0; b < blocks; ++b) {
      double s[64];
      for (int q = 0; q < 64; ++q) {
        const int32_t f = 64 * b + q;
        if (Bits == 8 && mono) {
          s[q] = p[f];
        } else if (Bits == 8) {
          s[q] = (p[2 * f] + p[2 * f + 1]) / 2.0;
        } else if (mono) {
          s[q] = static_cast<int16_t>(p[2 * f] | p[2 * f + 1] << 8);
        } else {
          const int l = static_cast<int16_t>(p[4 * f] | p[4 * f + 1] << 8);
          const int r = static_cast<int16_t>(p[4 * f + 2] | p[4 * f + 3] << 8);
          s[q] = (l + r) / 2.0;
        }
      }
      MultiplyInPlace(FWindow, s, 64);
      TComplex c[64];
      for (int q = 0; q < 64; ++q) c[q] = {s[q], 0.0};
      FFT(c, 64, 1);
      double logs[64];
      LogMagnitudes(c, logs, 64, 0);
      for (int k = 0; k < 32; ++k) FSums[k] += logs[k];
    }
    if (blocks >= 1)
      for (double& sum : FSums) sum /= blocks;
  }

  TValues Values() {
    TValues v;
    for (int k = 0; k < 32; ++k) v[k] = FSums[k] * 20;
    FSums.fill(0);
    return v;
  }

 private:
  double FWindow[1024];
  TValues FSums{};
};

// An indicator whose values lock the test can hold, as a reading on another thread would.
class THoldableIndicator final : public TSoundIndicator {
 public:
  using TSoundIndicator::TSoundIndicator;
  void HoldValues() { FValuesLock.Acquire(); }
  void ReleaseValues() { FValuesLock.Release(); }
};

std::vector<uint8_t> Samples16(const std::vector<int>& Values) {
  std::vector<uint8_t> bytes;
  for (int v : Values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return bytes;
}

std::vector<uint8_t> Constant16(int Value, size_t Samples) {
  return Samples16(std::vector<int>(Samples, Value));
}

std::vector<uint8_t> Noise(size_t Bytes, uint32_t Seed) {
  std::vector<uint8_t> v(Bytes);
  for (auto& b : v) {
    Seed = Seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(Seed >> 24);
  }
  return v;
}

// 16-bit sine of the given amplitude at frequency Bin * rate / 64, every channel alike.
std::vector<uint8_t> Sine(int Channels, double Bin, double Amplitude, int Frames) {
  std::vector<int> samples;
  for (int f = 0; f < Frames; ++f) {
    const int v = SineSample(Bin, 64, Amplitude, f, 0.3);
    for (int c = 0; c < Channels; ++c) samples.push_back(v);
  }
  return Samples16(samples);
}

// A memory source feeding an indicator, pulled the way an output pulls.
struct TChain {
  TChain(std::vector<uint8_t> Data, int Bits, int Channels)
      : Source(std::make_unique<TMemorySource>(nullptr, std::move(Data), Bits, Channels)),
        Indicator(std::make_unique<THoldableIndicator>(nullptr)) {
    Indicator->SetInput(Source.get());
    Indicator->Init();
  }

  // Pulls at most Size bytes; checks that what comes out is what the source holds there.
  int32_t Pull(int32_t Size) {
    std::vector<uint8_t> block(static_cast<size_t>(Size), 0xA5);
    const int32_t n = Indicator->GetData(block.data(), Size);
    Delivered.insert(Delivered.end(), block.begin(), block.begin() + n);
    return n;
  }

  TValues Values() {
    TValues v;
    Indicator->GetValues(v);
    return v;
  }

  std::unique_ptr<TMemorySource> Source;
  std::unique_ptr<THoldableIndicator> Indicator;
  std::vector<uint8_t> Delivered;
};

TValues LevelsOfOnePull(const std::vector<uint8_t>& Data, int Bits, int Channels) {
  TChain chain(Data, Bits, Channels);
  chain.Source->Chunk = static_cast<int32_t>(Data.size());
  EXPECT_EQ(chain.Pull(static_cast<int32_t>(Data.size())), static_cast<int32_t>(Data.size()));
  EXPECT_EQ(chain.Delivered, Data);
  return chain.Values();
}

TEST(SoundIndicator, LevelsOfSteadyInput) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    int Bits, Channels;
    double Band0;  // 20 log10(value * sum of the first 64 window entries / 64), or 0
    bool OthersZero;
  };
  const Case cases[] = {
      {"16-bit silence, stereo", Constant16(0, 2 * 4096), 16, 2, 0.0, true},
      {"16-bit silence, mono", Constant16(0, 1000), 16, 1, 0.0, true},
      {"8-bit silence, mono", std::vector<uint8_t>(4096, 128), 8, 1, 4.0690, true},
      {"8-bit silence, stereo", std::vector<uint8_t>(8192, 128), 8, 2, 4.0690, true},
      {"8-bit full scale, mono", std::vector<uint8_t>(640, 255), 8, 1, 10.0556, false},
      {"16-bit full scale, stereo", Constant16(32767, 2 * 4096), 16, 2, 52.2335, false},
      {"16-bit full scale, mono", Constant16(32767, 640), 16, 1, 52.2335, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TValues v = LevelsOfOnePull(c.Data, c.Bits, c.Channels);
    if (c.Band0 == 0.0) {
      EXPECT_EQ(v[0], 0.0);
    } else {
      EXPECT_NEAR(v[0], c.Band0, 1e-3);
    }
    if (c.OthersZero) {
      for (int k = 1; k < 32; ++k) EXPECT_EQ(v[k], 0.0) << "band " << k;
    }
  }
}

// 16-bit only: the weighted 8-bit bins stay below magnitude 1, so 8-bit sound shows in band 0
// alone.
TEST(SoundIndicator, SineAtABinPeaksInThatBand) {
  for (int channels : {1, 2}) {
    for (int bin : {1, 2, 5, 12, 23, 31}) {
      const TValues v = LevelsOfOnePull(Sine(channels, bin, 30000, 64 * 8), 16, channels);
      int peak = 0;
      for (int k = 1; k < 32; ++k) {
        if (v[k] > v[peak]) peak = k;
      }
      EXPECT_EQ(peak, bin) << channels << " channels";
    }
  }
}

// The indicator against the plain block-by-block measuring, over pulls of every size class:
// several pulls between readings, short pulls, pulls ending inside a frame, and pulls long enough
// that a band's running product needs its exponent kept apart.
TEST(SoundIndicator, AgreesWithThePlainMeasuringWithin1e9) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    int Bits, Channels;
    std::vector<int32_t> Pulls;  // sizes asked for; a reading after each -1
  };
  std::vector<uint8_t> loud = Noise(65536, 3);
  std::vector<uint8_t> music;
  for (int f = 0; f < 30000; ++f) {
    const double v = 9000 * std::sin(f * 0.031) + 4000 * std::sin(f * 0.77) +
                     (static_cast<int>((f * 2654435761u) >> 20) % 512) - 256;
    const int s = static_cast<int>(v);
    for (int c = 0; c < 2; ++c) {
      music.push_back(static_cast<uint8_t>(s & 0xFF));
      music.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
  }
  const Case cases[] = {
      {"16-bit stereo noise", loud, 16, 2, {16384, -1, 16384, 16384, -1, 5000, 300, 16384, -1}},
      {"16-bit mono noise, 128 blocks a pull", loud, 16, 1, {16384, -1, 16384, 16384, -1}},
      {"8-bit mono noise, 256 blocks a pull", loud, 8, 1, {16384, -1, 16384, 100, 16383, -1}},
      {"8-bit stereo noise", loud, 8, 2, {16384, 16384, -1, 129, 255, 257, -1}},
      {"16-bit stereo tones", music, 16, 2, {16384, -1, 16384, 16384, 16384, -1, 999, 16384, -1}},
      {"16-bit mono tones", music, 16, 1, {4097, -1, 16384, -1, 8192, 8192, 8192, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TChain chain(c.Data, c.Bits, c.Channels);
    TReferenceMeter reference;
    int reading = 0;
    for (int32_t size : c.Pulls) {
      if (size < 0) {
        const TValues got = chain.Values(), want = reference.Values();
        for (int k = 0; k < 32; ++k)
          EXPECT_NEAR(got[k], want[k], 1e-9) << "reading " << reading << ", band " << k;
        EXPECT_GT(want[0] + want[5] + want[20], 0.0);  // the case measures something
        ++reading;
        continue;
      }
      const size_t before = chain.Delivered.size();
      const int32_t n = chain.Pull(size);
      ASSERT_GT(n, 0);
      reference.Pull(chain.Delivered.data() + before, n, c.Bits, c.Channels);
    }
    const std::vector<uint8_t> expected(c.Data.begin(), c.Data.begin() + chain.Delivered.size());
    EXPECT_EQ(chain.Delivered, expected);
  }
}

TEST(SoundIndicator, ShortPullsAndRepeatedReadingsLeaveTheSumsAlone) {
  TChain chain(Constant16(32767, 2 * (64 + 63)), 16, 2);
  EXPECT_EQ(chain.Pull(64 * 4), 64 * 4);
  EXPECT_EQ(chain.Pull(16384), 63 * 4);  // fewer than 64 frames: not divided, not added
  EXPECT_EQ(chain.Pull(16384), 0);
  EXPECT_NEAR(chain.Values()[0], 52.2335, 1e-3);
  const TValues again = chain.Values();
  for (int k = 0; k < 32; ++k) EXPECT_EQ(again[k], 0.0) << k;
  EXPECT_EQ(chain.Indicator->Position(), (64 + 63) * 4);
}

TEST(SoundIndicator, APullWhileTheValuesAreReadGoesUnmeasured) {
  TChain chain(Constant16(32767, 2 * 64 * 3), 16, 2);
  chain.Indicator->HoldValues();
  EXPECT_EQ(chain.Pull(64 * 4 * 2), 64 * 4 * 2);
  chain.Indicator->ReleaseValues();
  const TValues skipped = chain.Values();
  for (int k = 0; k < 32; ++k) EXPECT_EQ(skipped[k], 0.0) << k;
  // The bytes went through all the same, and the next pull is measured again.
  EXPECT_EQ(chain.Pull(64 * 4), 64 * 4);
  EXPECT_NEAR(chain.Values()[0], 52.2335, 1e-3);
  EXPECT_EQ(chain.Delivered, Constant16(32767, 2 * 64 * 3));
}

TEST(SoundIndicator, InitEmptiesTheSumsAndFlushKeepsThem) {
  TChain chain(Constant16(32767, 2 * 64 * 4), 16, 2);
  chain.Pull(64 * 4);
  chain.Indicator->Flush();
  EXPECT_FALSE(chain.Indicator->Busy());
  EXPECT_EQ(chain.Source->Flushes, 1);
  EXPECT_NEAR(chain.Values()[0], 52.2335, 1e-3);

  chain.Indicator->Init();
  chain.Pull(64 * 4);
  chain.Indicator->Init();  // a second Init starts the input again and empties the sums
  EXPECT_EQ(chain.Source->Inits, 3);
  EXPECT_EQ(chain.Indicator->Position(), 0);
  EXPECT_EQ(chain.Indicator->Size(), 2 * 64 * 4 * 2);
  EXPECT_EQ(chain.Values()[0], 0.0);
}

TEST(SoundIndicator, FormatComesFromTheInput) {
  TChain chain({}, 8, 1);
  EXPECT_EQ(chain.Indicator->GetBitsPerSample(), 8);
  EXPECT_EQ(chain.Indicator->GetChannels(), 1);
  EXPECT_EQ(chain.Indicator->GetSampleRate(), 44100);
}

TEST(SoundIndicator, MisuseIsRefused) {
  auto expectError = [](const std::function<void()>& Call, const std::string& Message) {
    try {
      Call();
      ADD_FAILURE() << "no error, expected \"" << Message << "\"";
    } catch (const EACSException& E) {
      EXPECT_EQ(E.Message(), Message);
    }
  };
  TSoundIndicator alone(nullptr);
  expectError([&] { alone.Init(); }, "Input is not assigned.");
  EXPECT_FALSE(alone.Busy());
  expectError([&] { alone.GetBitsPerSample(); }, "Input is not assigned.");
  expectError([&] { alone.GetChannels(); }, "Input is not assigned.");
  expectError([&] { alone.GetSampleRate(); }, "Input is not assigned.");

  TMemorySource source(nullptr, Constant16(0, 256));
  alone.SetInput(&source);
  char buffer[64];
  expectError([&] { alone.GetData(buffer, sizeof buffer); }, "The Stream is not opened");
  alone.Init();
  alone.Flush();
  expectError([&] { alone.GetData(buffer, sizeof buffer); }, "The Stream is not opened");

  // An error of the input's Init leaves the indicator busy, as its own steps had begun.
  source.FailInit = true;
  EXPECT_THROW(alone.Init(), EACSException);
  EXPECT_TRUE(alone.Busy());
}

// A recording run: an output's worker pulls through the indicator while this (main) thread reads
// the values as the window's timer does. Every reading is either empty (no pull since the last
// one) or the steady level, raised at most by the one-block share of unread earlier pulls.
TEST(SoundIndicator, MeasuresOnTheWorkerWhileTheMainThreadReads) {
  const std::vector<uint8_t> data = Constant16(32767, 2 * 4096 * 40);  // 40 whole pulls
  TMemorySource source(nullptr, data);
  TSoundIndicator indicator(nullptr);
  TCollectingOutput output(nullptr);
  indicator.SetInput(&source);
  output.SetInput(&indicator);
  TRunEvents events(output);

  output.Run();
  const double level = 52.2335, blocksPerPull = 16384 / 4 / 64;
  int measured = 0;
  auto check = [&] {
    TValues v;
    indicator.GetValues(v);
    if (v[0] == 0.0) return;
    ++measured;
    EXPECT_GE(v[0], level - 1e-3);
    EXPECT_LE(v[0], level * blocksPerPull / (blocksPerPull - 1) + 1e-3);
  };
  ASSERT_TRUE(WaitUntil([&] {
    check();
    return events.Dones() > 0;
  }));
  check();
  EXPECT_GE(measured, 1);
  EXPECT_EQ(output.Collected(), data);
  EXPECT_FALSE(indicator.Busy());
}

}  // namespace
