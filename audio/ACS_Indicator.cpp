#include "audio/ACS_Indicator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/ACS_Spectrum.h"
#include "platform/classes/Published.h"

// The measuring computes what the spectrum routines would give block by block (weight, 64-point
// forward FFT, log10 of the magnitudes of bins 0 .. 31, clamped at 0), with less work:
// - the block is real, so its 64-point transform comes from one 32-point complex transform of
//   the even and odd samples and a split step, with the twiddle factors in a table;
// - only the 32 accumulated bins are formed, as squared magnitudes, so no square root is taken;
// - a band's logs over the blocks of one pull add up to the log of a product, so the pull takes
//   one logarithm per band instead of one per band and block: the sum of max(0, log10 m) is
//   log10 of the product of max(1, m^2), halved, with the product's binary exponent kept apart
//   so that it cannot overflow.
// The results agree with the block-by-block routines to rounding (far below 1e-9).

namespace {

constexpr int32_t BlockFrames = 64;
constexpr int32_t HalfBlock = BlockFrames / 2;  // points of the complex transform; also the bands
static_assert(HalfBlock == TSoundIndicator::BandCount);

struct TTransformTables {
  int32_t Reversed[HalfBlock];                                // 5-bit reversal of the index
  double TwiddleRe[HalfBlock / 2], TwiddleIm[HalfBlock / 2];  // e^(-2 pi i j / 32)
  double SplitRe[HalfBlock], SplitIm[HalfBlock];              // e^(-2 pi i k / 64)
};

TTransformTables MakeTables() {
  TTransformTables t{};
  for (int32_t n = 0; n < HalfBlock; ++n) {
    int32_t r = 0;
    for (int32_t bit = 1, v = n; bit < HalfBlock; bit <<= 1, v >>= 1) r = (r << 1) | (v & 1);
    t.Reversed[n] = r;
  }
  for (int32_t j = 0; j < HalfBlock / 2; ++j) {
    const double a = 2 * std::numbers::pi * j / HalfBlock;
    t.TwiddleRe[j] = std::cos(a);
    t.TwiddleIm[j] = -std::sin(a);
  }
  for (int32_t k = 0; k < HalfBlock; ++k) {
    const double a = 2 * std::numbers::pi * k / BlockFrames;
    t.SplitRe[k] = std::cos(a);
    t.SplitIm[k] = -std::sin(a);
  }
  return t;
}

const TTransformTables& Tables() {
  static const TTransformTables tables = MakeTables();
  return tables;
}

// Power[k] := |X[k]|^2 for k = 0 .. 31, X the forward transform, scaled by 1/64, of 64 reals x
// given as z[n] = x[2n] + i x[2n+1] in bit-reversed order (Re, Im); both are overwritten.
void BlockPower(double* re, double* im, double* Power) {
  const TTransformTables& t = Tables();
  // The first two stages, whose twiddle factors are 1 and -i, as one pass over groups of four.
  for (int32_t a = 0; a < HalfBlock; a += 4) {
    const double s0r = re[a] + re[a + 1], s0i = im[a] + im[a + 1];
    const double d0r = re[a] - re[a + 1], d0i = im[a] - im[a + 1];
    const double s1r = re[a + 2] + re[a + 3], s1i = im[a + 2] + im[a + 3];
    const double d1r = re[a + 2] - re[a + 3], d1i = im[a + 2] - im[a + 3];
    re[a] = s0r + s1r;
    im[a] = s0i + s1i;
    re[a + 2] = s0r - s1r;
    im[a + 2] = s0i - s1i;
    re[a + 1] = d0r + d1i;  // d0 + (-i) d1
    im[a + 1] = d0i - d1r;
    re[a + 3] = d0r - d1i;
    im[a + 3] = d0i + d1r;
  }
  for (int32_t half = 4, step = HalfBlock / 8; half < HalfBlock; half *= 2, step /= 2) {
    for (int32_t j = 0; j < half; ++j) {
      const double wr = t.TwiddleRe[j * step], wi = t.TwiddleIm[j * step];
      for (int32_t a = j; a < HalfBlock; a += 2 * half) {
        const int32_t b = a + half;
        const double tr = wr * re[b] - wi * im[b];
        const double ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  // With Z the transform of z[n] = x[2n] + i x[2n+1]: the even samples' transform is
  // E = (Z[k] + conj Z[32-k]) / 2, the odd samples' O = (Z[k] - conj Z[32-k]) / 2i, and
  // X[k] = E + e^(-2 pi i k / 64) O.
  constexpr double PowerScale = 1.0 / (BlockFrames * BlockFrames);
  for (int32_t k = 0; k < HalfBlock; ++k) {
    const int32_t m = (HalfBlock - k) & (HalfBlock - 1);
    const double er = 0.5 * (re[k] + re[m]), ei = 0.5 * (im[k] - im[m]);
    const double orr = 0.5 * (im[k] + im[m]), oi = 0.5 * (re[m] - re[k]);
    const double xr = er + t.SplitRe[k] * orr - t.SplitIm[k] * oi;
    const double xi = ei + t.SplitRe[k] * oi + t.SplitIm[k] * orr;
    Power[k] = (xr * xr + xi * xi) * PowerScale;
  }
}

// Frames of the four layouts: size in bytes and the block sample they give.
struct TMono8 {
  static constexpr int32_t Size = 1;
  static double Read(const uint8_t* p) { return p[0]; }
};
struct TStereo8 {
  static constexpr int32_t Size = 2;
  static double Read(const uint8_t* p) { return (p[0] + p[1]) / 2.0; }
};
inline int32_t Sample16(const uint8_t* p) {
  return static_cast<int16_t>(p[0] | (p[1] << 8));
}
struct TMono16 {
  static constexpr int32_t Size = 2;
  static double Read(const uint8_t* p) { return Sample16(p); }
};
struct TStereo16 {
  static constexpr int32_t Size = 4;
  static double Read(const uint8_t* p) { return (Sample16(p) + Sample16(p + 2)) / 2.0; }
};

// Logs[k] := the sum over Blocks blocks of 64 frames from Bytes of max(0, log10 |X[k]|).
template <class TFrame>
void SumBlockLogs(const uint8_t* Bytes, int32_t Blocks, const double* Window, double* Logs) {
  // A squared magnitude is at most (0.7988 * 32768 / 64)^2 < 2^18, so a product that is brought
  // below 2^512 every 16 blocks stays far from overflow.
  constexpr double ProductLimit = 0x1p512;
  const int32_t* reversed = Tables().Reversed;
  double product[HalfBlock], power[HalfBlock], re[HalfBlock], im[HalfBlock];
  int32_t exponent[HalfBlock];
  std::fill(std::begin(product), std::end(product), 1.0);
  std::fill(std::begin(exponent), std::end(exponent), 0);
  for (int32_t b = 0; b < Blocks; ++b) {
    for (int32_t n = 0; n < HalfBlock; ++n, Bytes += 2 * TFrame::Size) {
      re[reversed[n]] = Window[2 * n] * TFrame::Read(Bytes);
      im[reversed[n]] = Window[2 * n + 1] * TFrame::Read(Bytes + TFrame::Size);
    }
    BlockPower(re, im, power);
    for (int32_t k = 0; k < HalfBlock; ++k) product[k] *= std::max(1.0, power[k]);
    if (b % 16 == 15) {
      for (int32_t k = 0; k < HalfBlock; ++k) {
        if (product[k] < ProductLimit) continue;
        int32_t e;
        product[k] = std::frexp(product[k], &e);
        exponent[k] += e;
      }
    }
  }
  for (int32_t k = 0; k < HalfBlock; ++k)
    Logs[k] = 0.5 * (std::log10(product[k]) + exponent[k] * std::numbers::ln2 / std::numbers::ln10);
}

}  // namespace

TSoundIndicator::TSoundIndicator(TComponent* AOwner) : TACSConverter(AOwner) {
  HannWindow(FWindow.data(), static_cast<int32_t>(FWindow.size()), true);
}

TSoundIndicator::~TSoundIndicator() {
  Destroying();
}

int32_t TSoundIndicator::GetBitsPerSample() {
  TACSInput* in = Input();
  if (in == nullptr) throw EACSException("Input is not assigned.");
  return in->GetBitsPerSample();
}

int32_t TSoundIndicator::GetChannels() {
  TACSInput* in = Input();
  if (in == nullptr) throw EACSException("Input is not assigned.");
  return in->GetChannels();
}

int32_t TSoundIndicator::GetSampleRate() {
  TACSInput* in = Input();
  if (in == nullptr) throw EACSException("Input is not assigned.");
  return in->GetSampleRate();
}

int32_t TSoundIndicator::GetData(void* Buffer, int32_t BufferSize) {
  if (!Busy()) throw EACSException("The Stream is not opened");
  const TPull pull = PullInputWithFormat(Buffer, BufferSize);
  if (pull.Count == 0) return 0;
  const TFlagLockGuard measuring(FValuesLock, std::try_to_lock);
  if (!measuring.OwnsLock()) return pull.Count;  // being read: this pull goes unmeasured
  Measure(static_cast<const uint8_t*>(Buffer), pull.Count, pull.BitsPerSample, pull.Channels);
  return pull.Count;
}

void TSoundIndicator::Measure(const uint8_t* Bytes, int32_t Count, int32_t Bits, int32_t Channels) {
  const bool mono = Channels == 1;
  int32_t frames;
  if (Bits == 8)
    frames = mono ? Count : Count / 2;
  else
    frames = mono ? Count / 2 : Count / 4;
  const int32_t blocks = frames / BlockFrames;
  if (blocks == 0) return;

  double logs[HalfBlock];
  if (Bits == 8 && mono)
    SumBlockLogs<TMono8>(Bytes, blocks, FWindow.data(), logs);
  else if (Bits == 8)
    SumBlockLogs<TStereo8>(Bytes, blocks, FWindow.data(), logs);
  else if (mono)
    SumBlockLogs<TMono16>(Bytes, blocks, FWindow.data(), logs);
  else
    SumBlockLogs<TStereo16>(Bytes, blocks, FWindow.data(), logs);
  for (int32_t k = 0; k < HalfBlock; ++k) FBandSums[k] = (FBandSums[k] + logs[k]) / blocks;
}

void TSoundIndicator::Init() {
  TACSInput* in = Input();
  if (in == nullptr) throw EACSException("Input is not assigned.");
  FBusy = true;
  in->Init();
  FSize = in->Size();
  {
    const TFlagLockGuard lock(FValuesLock);
    FBandSums.fill(0.0);
  }
  FPosition = 0;
}

void TSoundIndicator::Flush() {
  if (TACSInput* in = Input()) in->Flush();
  FBusy = false;
}

void TSoundIndicator::GetValues(std::span<double, BandCount> Values) {
  const TFlagLockGuard lock(FValuesLock);
  for (int32_t k = 0; k < BandCount; ++k) {
    Values[k] = FBandSums[k] * 20.0;
    FBandSums[k] = 0.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Published properties

namespace {

// Only the converter's Input.
const TClassRegistration<TSoundIndicator, TACSConverter> SoundIndicatorClass("TSoundIndicator");

}  // namespace
