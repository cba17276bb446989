// Decoding MP3 files in tests with a real decoder (libmpg123), and small signal helpers for
// comparing what came back with what went in. The Windows tests reach libmpg123 through the
// test DLL mp3_decoder.dll (tests/windows/mp3_decoder), whose placeholder must sit beside the
// test program (recorder_test's WINELIB).
#pragma once

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
#else
#include <mpg123.h>
#endif

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

struct TDecoded {
  long Rate = 0;
  int Channels = 0;
  std::vector<int16_t> Samples;  // interleaved
  std::vector<int> BitRates;     // kbit/s of every audio frame
  int Frames() const { return Channels == 0 ? 0 : static_cast<int>(Samples.size()) / Channels; }
  // One channel's samples.
  std::vector<int16_t> Channel(int Index) const {
    std::vector<int16_t> out;
    for (size_t i = static_cast<size_t>(Index); i < Samples.size(); i += Channels)
      out.push_back(Samples[i]);
    return out;
  }
};

// The bytes of the file at Path (UTF-8); empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream f(std::filesystem::path(std::u8string(Path.begin(), Path.end())), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
// Decodes an MP3 stream held in memory (mp3_decoder.dll, loaded once for the process).
inline TDecoded DecodeMp3Bytes(const std::vector<uint8_t>& Mp3) {
  struct TDecoderDll {
    void* (*Open)(const unsigned char*, int);
    void (*Format)(const void*, int*, int*);
    int (*NextFrame)(void*, const short**, int*, int*);
    const char* (*Error)(const void*);
    void (*Close)(void*);
  };
  static const TDecoderDll dll = [] {
    const HMODULE module = LoadLibraryW(L"mp3_decoder.dll");
    if (module == nullptr)
      throw std::runtime_error("mp3_decoder.dll cannot be loaded (error " +
                               std::to_string(GetLastError()) + ")");
    auto entry = [module]<typename F>(F& Function, const char* Name) {
      Function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, Name)));
      if (Function == nullptr) throw std::runtime_error(std::string("mp3_decoder.dll: ") + Name);
    };
    TDecoderDll d{};
    entry(d.Open, "mp3dec_open");
    entry(d.Format, "mp3dec_format");
    entry(d.NextFrame, "mp3dec_next_frame");
    entry(d.Error, "mp3dec_error");
    entry(d.Close, "mp3dec_close");
    return d;
  }();
  void* h = dll.Open(Mp3.data(), static_cast<int>(Mp3.size()));
  if (h == nullptr) throw std::runtime_error("cannot open the MP3 stream");
  TDecoded d;
  int rate = 0;
  const short* samples = nullptr;
  int count = 0, kbps = 0, result = 0;
  while ((result = dll.NextFrame(h, &samples, &count, &kbps)) == 1) {
    dll.Format(h, &rate, &d.Channels);
    d.BitRates.push_back(kbps);
    d.Samples.insert(d.Samples.end(), samples, samples + count);
  }
  const std::string error = result < 0 ? dll.Error(h) : "";
  if (d.Channels == 0) dll.Format(h, &rate, &d.Channels);
  dll.Close(h);
  if (result < 0) throw std::runtime_error("decode: " + error);
  d.Rate = rate;
  return d;
}

inline TDecoded DecodeMp3(const std::string& Path) {
  if (!std::filesystem::exists(std::filesystem::path(std::u8string(Path.begin(), Path.end()))))
    throw std::runtime_error("cannot open " + Path);
  return DecodeMp3Bytes(ReadFileBytes(Path));
}
#else
// CutShort: the file may end inside a frame and lack its tag (a recording whose program was
// killed); decoding ends at the first frame that cannot be decoded after one that could.
inline TDecoded DecodeMp3(const std::string& Path, bool CutShort = false) {
  static const int init = mpg123_init();
  (void)init;
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (h == nullptr) throw std::runtime_error("mpg123_new failed");
  TDecoded d;
  try {
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(h, Path.c_str()) != MPG123_OK)
      throw std::runtime_error("cannot open " + Path + ": " + mpg123_strerror(h));
    int encoding = 0;
    mpg123_getformat(h, &d.Rate, &d.Channels, &encoding);
    mpg123_format_none(h);
    mpg123_format(h, d.Rate, d.Channels, MPG123_ENC_SIGNED_16);
    for (;;) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int r = mpg123_decode_frame(h, &num, &audio, &bytes);
      if (r == MPG123_DONE) break;
      if (r == MPG123_NEW_FORMAT) {
        mpg123_getformat(h, &d.Rate, &d.Channels, &encoding);
        continue;
      }
      if (r != MPG123_OK && CutShort && !d.Samples.empty()) break;
      if (r != MPG123_OK) throw std::runtime_error(std::string("decode: ") + mpg123_strerror(h));
      mpg123_frameinfo2 fi{};
      mpg123_info2(h, &fi);
      d.BitRates.push_back(fi.bitrate);
      const auto* s = reinterpret_cast<const int16_t*>(audio);
      d.Samples.insert(d.Samples.end(), s, s + bytes / 2);
    }
  } catch (...) {
    mpg123_delete(h);
    throw;
  }
  mpg123_close(h);
  mpg123_delete(h);
  return d;
}
#endif

// Interleaved 16-bit PCM as bytes: a sine of Hz[c] and Amplitude[c] (of full scale) per channel.
inline std::vector<uint8_t> SinePcm(int Rate, int Frames, std::vector<double> Hz,
                                    std::vector<double> Amplitude) {
  const size_t channels = Hz.size();
  std::vector<uint8_t> out(static_cast<size_t>(Frames) * channels * 2);
  auto* s = reinterpret_cast<int16_t*>(out.data());
  for (int i = 0; i < Frames; ++i)
    for (size_t c = 0; c < channels; ++c)
      s[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(
          std::lround(32767 * Amplitude[c] * std::sin(2 * std::numbers::pi * Hz[c] * i / Rate)));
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
