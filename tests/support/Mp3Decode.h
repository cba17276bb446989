// Decoding MP3 files in tests with a real decoder (libmpg123); the signal helpers for comparing
// what came back with what went in are in Signals.h, included here. The Windows tests reach
// libmpg123 through the test DLL mp3_decoder.dll (tests/windows/mp3_decoder), whose placeholder
// must sit beside the test program (recorder_test's WINELIB).
#pragma once

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
#else
#include <mpg123.h>
#endif

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Signals.h"
#include "tests/support/TestFiles.h"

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
  return DecodeMp3Bytes(ReadBytes(Path));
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
