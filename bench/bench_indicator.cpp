// What the sound indicator costs on the recording path, next to the MP3 encoding it sits before.
//
// On the same test sound, at 128 kbit/s, in one run:
//   (a) the recording chain: source -> TSoundIndicator -> TMP3Out, on the output's worker, with
//       this thread reading the indicator's values every 50 ms as the main window does;
//   (b) the encoder called directly over 16384-byte blocks, writing a file too: the reference;
//   (c) the indicator's own cost: pulling the PCM through the indicator in 16384-byte blocks,
//       less pulling it from the source alone.
// It prints the throughput ratio (a)/(b) (goal: at least 0.97) and (c) as a share of (b) (goal:
// at most 2 %). Each figure is the best of several rounds, taken in turn, to keep other load out.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <vector>

#include "audio/ACS_Indicator.h"
#include "audio/ACS_LAME.h"
#include "bench/BenchSupport.h"
#include "platform/rtl/Synchronize.h"

namespace {

constexpr int Rounds = 7;

// A source handing out a PCM buffer in blocks, as a capture would.
class TPcmSource final : public TACSInput {
 public:
  TPcmSource(const std::vector<uint8_t>& Pcm) : TACSInput(nullptr), FPcm(Pcm) {}
  ~TPcmSource() override { Destroying(); }
  int32_t GetBitsPerSample() override { return 16; }
  int32_t GetChannels() override { return 2; }
  int32_t GetSampleRate() override { return BenchRate; }
  int32_t GetData(void* Buffer, int32_t BufferSize) override {
    const auto n = static_cast<int32_t>(
        std::min<int64_t>(BufferSize, static_cast<int64_t>(FPcm.size()) - FPosition));
    if (n <= 0) return 0;
    std::copy_n(FPcm.data() + FPosition, n, static_cast<uint8_t*>(Buffer));
    FPosition += n;
    return n;
  }
  void Init() override {
    FBusy = true;
    FPosition = 0;
    FSize = static_cast<int64_t>(FPcm.size());
  }
  void Flush() override { FBusy = false; }

 private:
  const std::vector<uint8_t>& FPcm;
};

// Pulls a whole run from Input in blocks, reading the indicator's values every 50 ms of sound as
// the main window's timer might.
void PullAll(TACSInput& Input, TSoundIndicator* Indicator) {
  std::vector<uint8_t> block(TMP3Out::BlockSize);
  std::array<double, 32> values{};
  Input.Init();
  int32_t sinceReading = 0;
  while (const int32_t n = Input.GetData(block.data(), TMP3Out::BlockSize)) {
    sinceReading += n;
    if (Indicator != nullptr && sinceReading >= BenchRate * 4 / 20) {
      Indicator->GetValues(values);
      sinceReading = 0;
    }
  }
  Input.Flush();
}

}  // namespace

int main() {
  SetMainThread();
  const std::vector<uint8_t> pcm = BenchPcm();
  const TBenchFiles files("bench_indicator");
  try {
    TPcmSource source(pcm);
    TSoundIndicator indicator(nullptr);
    indicator.SetInput(&source);
    TMP3Out output(nullptr);  // also holds the encoder library for the direct runs
    output.SetInput(&indicator);
    output.SetFileName(files.Chain);

    std::array<double, 32> values{};
    const std::vector<TTiming> best = BestOfRounds(
        Rounds, {[&] { RunToEnd(output, [&] { indicator.GetValues(values); }); },
                 [&] { EncodeDirect(pcm, files.Direct, output.BitRate()); },
                 [&] { PullAll(source, nullptr); }, [&] { PullAll(indicator, &indicator); }});
    const TTiming &chain = best[0], &direct = best[1], &bare = best[2], &measured = best[3];
    const double own = std::max(0.0, measured.Cpu - bare.Cpu);
    PrintBenchHeading(output.BitRate(), Rounds);
    PrintTiming("(a) source -> indicator -> TMP3Out:", chain);
    PrintTiming("(b) encoder called directly:", direct);
    PrintRatio("throughput ratio (a)/(b):", chain, direct, 0.97);
    PrintTiming("source alone:", bare, false);
    PrintTiming("source -> indicator:", measured, false);
    std::printf("  %-36s %8.2f ms  (%.1f us per second of sound)\n",
                "(c) indicator's own cost (CPU):", own * 1e3, own * 1e6 / BenchSeconds);
    std::printf("  %-36s %8.2f %%   (goal: at most 2 %%)\n",
                "indicator / (b) (CPU):", 100.0 * own / direct.Cpu);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
