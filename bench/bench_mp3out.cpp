// Encodes the same test sound at 128 kbit/s
//   (a) through a memory source -> TMP3Out chain, and
//   (b) by calling the encoder directly over 16384-byte blocks, writing a file too,
// in turn for a few rounds, and prints the best wall-clock and CPU time of each, also as a
// multiple of real time, and the throughput ratio (a)/(b). The goal is a ratio of at least 0.98.
#include <cstdio>
#include <exception>
#include <vector>

#include "audio/ACS_LAME.h"
#include "bench/BenchSupport.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"

int main() {
  constexpr int Rounds = 7;
  SetMainThread();
  const std::vector<uint8_t> pcm = BenchPcm();
  const TBenchFiles files("bench_mp3out");
  try {
    TMemorySource source(nullptr, pcm);
    TMP3Out output(nullptr);  // also holds the encoder library for the direct runs
    output.SetInput(&source);
    output.SetFileName(files.Chain);

    const std::vector<TTiming> best = BestOfRounds(
        Rounds,
        {[&] { RunToEnd(output); }, [&] { EncodeDirect(pcm, files.Direct, output.BitRate()); }});
    PrintBenchHeading(output.BitRate(), Rounds);
    PrintTiming("(a) source -> TMP3Out chain:", best[0]);
    PrintTiming("(b) encoder called directly:", best[1]);
    PrintRatio("throughput ratio (a)/(b):", best[0], best[1], 0.98);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
