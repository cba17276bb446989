// Numeric routines behind the sound indicator: a Hann window, an element-wise multiply, an
// in-place complex FFT and clamped base-10 log magnitudes.
//
// All four are stateless, work on the caller's arrays, allocate nothing and may run on any thread.
#pragma once

#include <cstdint>

// A complex value as the routines lay it out: real part, then imaginary part; arrays of them are
// contiguous.
struct TComplex {
  double Re;
  double Im;
};

// Fills Table[0 .. N-1] with a Hann window: (1 - cos(i * 2pi / d)) / 2 with d = N - 1 when
// Symmetric (first and last entries 0), else d = N (the periodic form). Symmetric with N = 1 is
// not supported (zero divisor).
void HannWindow(double* Table, int32_t N, bool Symmetric);

// Values[i] := Factors[i] * Values[i] for i = 0 .. Count-1.
void MultiplyInPlace(const double* Factors, double* Values, int32_t Count);

// Replaces Data[0 .. N-1] by its discrete Fourier transform, in place; N must be a power of two.
// Direction 1 is the forward transform scaled by 1/N: X[k] = (1/N) sum x[j] e^(-2 pi i jk/N).
// Any other direction is the unscaled inverse: x[j] = sum X[k] e^(+2 pi i jk/N). The twiddle
// factors follow from a half-angle recurrence, not from a table, so the last bits may differ from
// a table-driven transform.
void FFT(TComplex* Data, int32_t N, int32_t Direction);

// Out[i] := log10(|Data[i]|) + Offset, or 0 when that is negative or |Data[i]| is 0, for
// i = 0 .. Count-1. Never negative.
void LogMagnitudes(const TComplex* Data, double* Out, int32_t Count, int32_t Offset);
