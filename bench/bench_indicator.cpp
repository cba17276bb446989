// What the sound indicator costs on the recording path, next to the MP3 encoding it sits before.
//
// On the same 60 s of 44.1 kHz 16-bit stereo PCM, in one run:
//   (b) libmp3lame called directly: the reference encoding time;
//   (c) the indicator's own cost: pulling the PCM through the indicator in 16384-byte blocks,
//       less pulling it from the source alone, as a share of (b).
// Each figure is the best of several rounds, taken in turn, to keep other load out of it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/ACS_Indicator.h"
#include "platform/rtl/Library.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kFrames = kRate * kSeconds;
constexpr int kBlock = 16384;
constexpr int kRounds = 5;

// Tones that come and go over a noise floor: enough for the encoder to work on every band.
std::vector<uint8_t> MakePcm() {
  std::vector<uint8_t> pcm;
  pcm.reserve(static_cast<size_t>(kFrames) * 4);
  uint32_t seed = 12345;
  for (int f = 0; f < kFrames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.25 * t);
    const double tone = 6000 * std::sin(2 * M_PI * 220 * t) +
                        3000 * swell * std::sin(2 * M_PI * 1318.5 * t) +
                        1500 * std::sin(2 * M_PI * (440 + 200 * std::sin(t)) * t);
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<int32_t>(seed >> 16) % 2001) - 1000;
      const int s =
          std::clamp(static_cast<int>(tone * (c == 0 ? 1.0 : 0.8) + noise), -32768, 32767);
      pcm.push_back(static_cast<uint8_t>(s & 0xFF));
      pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
  }
  return pcm;
}

double Seconds(const std::function<void()>& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A source handing out a PCM buffer in blocks, as a capture would.
class TPcmSource final : public TACSInput {
 public:
  TPcmSource(const std::vector<uint8_t>& Pcm) : TACSInput(nullptr), FPcm(Pcm) {}
  ~TPcmSource() override { Destroying(); }
  int32_t GetBitsPerSample() override { return 16; }
  int32_t GetChannels() override { return 2; }
  int32_t GetSampleRate() override { return kRate; }
  int32_t GetData(void* Buffer, int32_t BufferSize) override {
    const int32_t n = std::min<int32_t>(BufferSize, static_cast<int32_t>(FPcm.size()) - FPosition);
    if (n <= 0) return 0;
    std::copy_n(FPcm.data() + FPosition, n, static_cast<uint8_t*>(Buffer));
    FPosition += n;
    return n;
  }
  void Init() override {
    FBusy = true;
    FPosition = 0;
    FSize = static_cast<int32_t>(FPcm.size());
  }
  void Flush() override { FBusy = false; }

 private:
  const std::vector<uint8_t>& FPcm;
};

// Pulls a whole run from Input in blocks, reading the indicator's values every 50 ms of sound as
// the main window's timer might.
void PullAll(TACSInput& Input, TSoundIndicator* Indicator) {
  std::vector<uint8_t> block(kBlock);
  std::array<double, 32> values{};
  Input.Init();
  int32_t sinceReading = 0;
  while (const int32_t n = Input.GetData(block.data(), kBlock)) {
    sinceReading += n;
    if (Indicator != nullptr && sinceReading >= kRate * 4 / 20) {
      Indicator->GetValues(values);
      sinceReading = 0;
    }
  }
  Input.Flush();
}

// The encoder functions, resolved from the library as the MP3 output resolves them.
struct TLame {
  using lame_t = void*;
  lame_t (*init)();
  int (*set_num_samples)(lame_t, unsigned long);
  int (*set_in_samplerate)(lame_t, int);
  int (*set_num_channels)(lame_t, int);
  int (*set_brate)(lame_t, int);
  int (*init_params)(lame_t);
  int (*encode_buffer_interleaved)(lame_t, short*, int, unsigned char*, int);
  int (*encode_flush)(lame_t, unsigned char*, int);
  int (*close)(lame_t);

  HMODULE Module = nullptr;

  TLame() {
    Module = LoadLibrary("libmp3lame.so.0");
    if (Module == nullptr) throw std::runtime_error("libmp3lame: " + LibraryError());
    Bind(init, "lame_init");
    Bind(set_num_samples, "lame_set_num_samples");
    Bind(set_in_samplerate, "lame_set_in_samplerate");
    Bind(set_num_channels, "lame_set_num_channels");
    Bind(set_brate, "lame_set_brate");
    Bind(init_params, "lame_init_params");
    Bind(encode_buffer_interleaved, "lame_encode_buffer_interleaved");
    Bind(encode_flush, "lame_encode_flush");
    Bind(close, "lame_close");
  }
  ~TLame() { FreeLibrary(Module); }
  TLame(const TLame&) = delete;
  TLame& operator=(const TLame&) = delete;

  template <class F>
  void Bind(F& Function, const char* Name) {
    Function = reinterpret_cast<F>(GetProcAddress(Module, Name));
    if (Function == nullptr) throw std::runtime_error(std::string("libmp3lame lacks ") + Name);
  }
};

// Encodes the PCM into File the way the recorder's MP3 output does: 128 kbit/s, two channels,
// 16384-byte steps, the encoder's output written as it comes.
void EncodeDirect(const TLame& Lame, const std::vector<uint8_t>& Pcm,
                  const std::filesystem::path& File) {
  std::FILE* out = std::fopen(File.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot create " + File.string());
  void* lame = Lame.init();
  Lame.set_num_samples(lame, Pcm.size() / 4);
  Lame.set_in_samplerate(lame, kRate);
  Lame.set_num_channels(lame, 2);
  Lame.set_brate(lame, 128);
  Lame.init_params(lame);
  std::vector<unsigned char> mp3(17440);
  std::vector<short> block(kBlock / 2);
  for (size_t at = 0; at < Pcm.size(); at += kBlock) {
    const size_t n = std::min<size_t>(kBlock, Pcm.size() - at);
    std::copy_n(Pcm.data() + at, n, reinterpret_cast<uint8_t*>(block.data()));
    const int written = Lame.encode_buffer_interleaved(lame, block.data(), static_cast<int>(n / 4),
                                                       mp3.data(), static_cast<int>(mp3.size()));
    if (written > 0) std::fwrite(mp3.data(), 1, static_cast<size_t>(written), out);
  }
  const int written = Lame.encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
  if (written > 0) std::fwrite(mp3.data(), 1, static_cast<size_t>(written), out);
  Lame.close(lame);
  std::fclose(out);
}

}  // namespace

int main() {
  const std::vector<uint8_t> pcm = MakePcm();
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path directFile = dir / "bench_indicator_direct.mp3";
  TLame lame;

  TPcmSource source(pcm);
  TSoundIndicator indicator(nullptr);
  indicator.SetInput(&source);

  double direct = 1e9, bare = 1e9, measured = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    direct = std::min(direct, Seconds([&] { EncodeDirect(lame, pcm, directFile); }));
    bare = std::min(bare, Seconds([&] { PullAll(source, nullptr); }));
    measured = std::min(measured, Seconds([&] { PullAll(indicator, &indicator); }));
  }
  std::filesystem::remove(directFile);

  const double own = std::max(0.0, measured - bare);
  std::printf("PCM: %d s, %d Hz, 16-bit stereo; best of %d rounds\n", kSeconds, kRate, kRounds);
  std::printf("(b) libmp3lame direct:         %8.1f ms  (%.1f x real time)\n", direct * 1e3,
              kSeconds / direct);
  std::printf("    source alone:              %8.2f ms\n", bare * 1e3);
  std::printf("    source -> indicator:       %8.2f ms\n", measured * 1e3);
  std::printf("(c) indicator's own cost:      %8.2f ms  (%.1f us per second of sound)\n", own * 1e3,
              own * 1e6 / kSeconds);
  std::printf("    indicator / (b):           %8.2f %%   (goal: at most 2 %%)\n",
              100.0 * own / direct);
  return 0;
}
