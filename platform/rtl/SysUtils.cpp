// The system-independent helpers of SysUtils.h; what each system does differently is in
// linux/SysUtils.cpp and windows/SysUtils.cpp.
#include "platform/rtl/SysUtils.h"

#include <cmath>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

std::string Format(const char* Fmt, ...) {
  va_list args;
  va_start(args, Fmt);
  va_list copy;
  va_copy(copy, args);
  // A va_list can be walked only once, so the length is measured on a copy; a negative n (encoding
  // error) gives an empty string.
  const int n = std::vsnprintf(nullptr, 0, Fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // size() + 1 lets vsnprintf write its terminating NUL into the slot std::string keeps past the
  // end.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, Fmt, args);
  va_end(args);
  return out;
}

void Sleep(int Milliseconds) {
  if (Milliseconds <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

#ifndef _WIN32
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t num = static_cast<int64_t>(a) * b;
  const int64_t mag_num = num < 0 ? -num : num;
  const int64_t mag_c = c < 0 ? -static_cast<int64_t>(c) : c;
  // Adding half the divisor's magnitude before dividing rounds: MulDiv(7, 1, 2) gives (7 + 1) / 2
  // = 4, and MulDiv(-7, 1, 2) gives -4.
  int64_t q = (mag_num + mag_c / 2) / mag_c;  // halves away from zero
  if ((num < 0) != (c < 0)) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}
#endif

double RoundHalfEven(double X) {
  const double away = std::round(X);  // halves away from zero
  // Only an exact .5 fraction takes the even path: 2.5 / 2 = 1.25 rounds to 1, giving 2.
  if (std::abs(X - std::trunc(X)) != 0.5) return away;
  return 2 * std::round(X / 2);  // of the two neighbours, the even one
}

std::string ExtractFilePath(const std::string& FileName) {
#ifdef _WIN32
  const size_t separator = FileName.find_last_of("/\\:");
#else
  const size_t separator = FileName.rfind('/');
#endif
  // "/a/b.txt" gives "/a/".
  return separator == std::string::npos ? std::string() : FileName.substr(0, separator + 1);
}
