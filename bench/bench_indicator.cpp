// What the sound indicator costs on the recording path, next to the MP3 encoding it sits before.
//
// On the same 60 s of 44.1 kHz 16-bit stereo PCM, at 128 kbit/s, in one run:
//   (a) the recording chain: source -> TSoundIndicator -> TMP3Out, on the output's worker, with
//       this thread reading the indicator's values every 50 ms as the main window does;
//   (b) libmp3lame called directly over 16384-byte blocks, writing a file too: the reference;
//   (c) the indicator's own cost: pulling the PCM through the indicator in 16384-byte blocks,
//       less pulling it from the source alone.
// It prints the throughput ratio (a)/(b) (goal: at least 0.97) and (c) as a share of (b) (goal:
// at most 2 %). Each figure is the best of several rounds, taken in turn, to keep other load out.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/ACS_Indicator.h"
#include "audio/ACS_LAME.h"
#include "platform/rtl/Synchronize.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kFrames = kRate * kSeconds;
constexpr int kBlock = 16384;
constexpr int kRounds = 7;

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

// Wall-clock and process CPU seconds of a piece of work, each the best seen so far. CPU time
// counts every thread of the process and is steadier when other processes load the machine.
struct TTiming {
  double Wall = 1e9, Cpu = 1e9;
};

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void Time(TTiming& Best, const std::function<void()>& Work) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = CpuNow();
  Work();
  Best.Cpu = std::min(Best.Cpu, CpuNow() - cpu);
  Best.Wall = std::min(
      Best.Wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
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

// Encodes the PCM into File as the MP3 output does, calling the encoder itself: 128 kbit/s, two
// channels, 16384-byte steps, the output written as it comes, empty tag texts before the flush.
void EncodeDirect(const std::vector<uint8_t>& Pcm, const std::filesystem::path& File) {
  const TEncoderCalls c = EncoderCalls();
  std::FILE* out = std::fopen(File.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot create " + File.string());
  lame_t lame = c.lame_init();
  c.lame_set_num_samples(lame, Pcm.size() / 4);
  c.lame_set_in_samplerate(lame, kRate);
  c.lame_set_num_channels(lame, 2);
  c.lame_set_brate(lame, 128);
  c.lame_init_params(lame);
  std::vector<unsigned char> mp3(TMP3Out::MP3BufferSize);
  const int mp3Size = static_cast<int>(mp3.size());
  std::vector<short> block(kBlock / 2);
  bool ok = true;
  auto write = [&](int Count) {
    if (Count > 0)
      ok &= std::fwrite(mp3.data(), 1, static_cast<size_t>(Count), out) == size_t(Count);
  };
  for (size_t at = 0; at < Pcm.size(); at += kBlock) {
    const size_t n = std::min<size_t>(kBlock, Pcm.size() - at);
    std::copy_n(Pcm.data() + at, n, reinterpret_cast<uint8_t*>(block.data()));
    write(c.lame_encode_buffer_interleaved(lame, block.data(), static_cast<int>(n / 4), mp3.data(),
                                           mp3Size));
  }
  c.id3tag_init(lame);
  for (auto set : {c.id3tag_set_title, c.id3tag_set_artist, c.id3tag_set_album, c.id3tag_set_year,
                   c.id3tag_set_comment})
    set(lame, "");
  c.id3tag_set_track(lame, "");
  write(c.lame_encode_flush(lame, mp3.data(), mp3Size));
  c.lame_close(lame);
  ok &= std::fclose(out) == 0;
  if (!ok) throw std::runtime_error("cannot write " + File.string());
}

// Encodes the PCM through the recorder's chain on the output's worker, while this (main) thread
// serves the synchronised calls and reads the indicator's values every 50 ms.
void EncodeThroughChain(TMP3Out& Output, TSoundIndicator& Indicator) {
  std::atomic<bool> done{false};
  std::string error;
  Output.OnDone = [&](TComponent*) { done = true; };
  Output.OnThreadException = [&](TComponent*, const Exception& E) {
    error = E.Message();
    done = true;
    WakeMainThread();
  };
  Output.Run();
  std::array<double, 32> values{};
  while (!done) {
    CheckSynchronize(50);
    Indicator.GetValues(values);
  }
  if (!error.empty()) throw std::runtime_error("chain: " + error);
}

}  // namespace

int main() {
  SetMainThread();
  const std::vector<uint8_t> pcm = MakePcm();
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path chainFile = dir / "bench_indicator_chain.mp3";
  const std::filesystem::path directFile = dir / "bench_indicator_direct.mp3";
  try {
    TPcmSource source(pcm);
    TSoundIndicator indicator(nullptr);
    indicator.SetInput(&source);
    TMP3Out output(nullptr);  // also holds the encoder library for the direct runs
    output.SetInput(&indicator);
    output.SetFileName(chainFile.string());

    TTiming chain, direct, bare, measured;
    for (int round = 0; round < kRounds; ++round) {
      Time(chain, [&] { EncodeThroughChain(output, indicator); });
      Time(direct, [&] { EncodeDirect(pcm, directFile); });
      Time(bare, [&] { PullAll(source, nullptr); });
      Time(measured, [&] { PullAll(indicator, &indicator); });
    }
    const double own = std::max(0.0, measured.Cpu - bare.Cpu);
    std::printf("%d s of %d Hz 16-bit stereo at 128 kbit/s, best of %d rounds (wall / CPU)\n",
                kSeconds, kRate, kRounds);
    std::printf("  (a) source -> indicator -> TMP3Out: %7.1f / %7.1f ms  (%.1f x real time)\n",
                chain.Wall * 1e3, chain.Cpu * 1e3, kSeconds / chain.Wall);
    std::printf("  (b) encoder called directly:        %7.1f / %7.1f ms  (%.1f x real time)\n",
                direct.Wall * 1e3, direct.Cpu * 1e3, kSeconds / direct.Wall);
    std::printf("  throughput ratio (a)/(b):           %7.3f / %7.3f     (goal: at least 0.97)\n",
                direct.Wall / chain.Wall, direct.Cpu / chain.Cpu);
    std::printf("  source alone:                       %7.2f / %7.2f ms\n", bare.Wall * 1e3,
                bare.Cpu * 1e3);
    std::printf("  source -> indicator:                %7.2f / %7.2f ms\n", measured.Wall * 1e3,
                measured.Cpu * 1e3);
    std::printf("  (c) indicator's own cost (CPU):     %7.2f ms  (%.1f us per second of sound)\n",
                own * 1e3, own * 1e6 / kSeconds);
    std::printf("  indicator / (b):                    %7.2f %%   (goal: at most 2 %%)\n",
                100.0 * own / direct.Cpu);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  std::filesystem::remove(chainFile);
  std::filesystem::remove(directFile);
  return 0;
}
