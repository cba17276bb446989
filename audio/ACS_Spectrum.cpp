#include "audio/ACS_Spectrum.h"

#include <cmath>
#include <utility>

void HannWindow(double* Table, int32_t N, bool Symmetric) {
  // The fixed literal for 2 pi is kept on purpose: the window, and so every level the indicator
  // measures, follows it to the last bit, and 2 * std::numbers::pi differs from it there.
  const double d = Symmetric ? N - 1 : N;
  for (int32_t i = 0; i < N; ++i) Table[i] = (1.0 - std::cos(i * 6.28318530718 / d)) / 2.0;
}

void MultiplyInPlace(const double* Factors, double* Values, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Values[i] = Factors[i] * Values[i];
}

namespace {

void BitReverse(TComplex* Data, int32_t N) {
  int32_t j = 0;
  for (int32_t i = 0; i < N - 1; ++i) {
    if (i < j) std::swap(Data[i], Data[j]);
    int32_t k = N / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
}

}  // namespace

void FFT(TComplex* Data, int32_t N, int32_t Direction) {
  int32_t stages = 0;
  while ((int64_t{1} << (stages + 1)) <= N) ++stages;

  BitReverse(Data, N);

  // (c1, c2) is the step between successive twiddle factors of a stage: e^(-+ i pi / l1). It
  // starts at -1 (l1 = 1) and halves its angle from stage to stage.
  double c1 = -1.0, c2 = 0.0;
  int32_t l2 = 1;
  for (int32_t stage = 0; stage < stages; ++stage) {
    const int32_t l1 = l2;
    l2 *= 2;
    double u1 = 1.0, u2 = 0.0;
    for (int32_t j = 0; j < l1; ++j) {
      for (int32_t i = j; i < N; i += l2) {
        TComplex& a = Data[i];
        TComplex& b = Data[i + l1];
        const double t1 = u1 * b.Re - u2 * b.Im;
        const double t2 = u1 * b.Im + u2 * b.Re;
        b.Re = a.Re - t1;
        b.Im = a.Im - t2;
        a.Re += t1;
        a.Im += t2;
      }
      const double z = u1 * c1 - u2 * c2;
      u2 = u1 * c2 + u2 * c1;
      u1 = z;
    }
    c2 = std::sqrt((1.0 - c1) / 2.0);
    if (Direction == 1) c2 = -c2;
    c1 = std::sqrt((1.0 + c1) / 2.0);
  }

  if (Direction == 1) {
    for (int32_t i = 0; i < N; ++i) {
      Data[i].Re /= N;
      Data[i].Im /= N;
    }
  }
}

void LogMagnitudes(const TComplex* Data, double* Out, int32_t Count, int32_t Offset) {
  for (int32_t i = 0; i < Count; ++i) {
    const double m = std::sqrt(Data[i].Re * Data[i].Re + Data[i].Im * Data[i].Im);
    if (m == 0.0) {
      Out[i] = 0.0;
      continue;
    }
    const double v = std::log10(m) + Offset;
    Out[i] = v >= 0.0 ? v : 0.0;
  }
}
