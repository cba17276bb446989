// Runs MP3 outputs over memory sources, one run per argument "bits,channels,rate,bitrate,size"
// (bitrate: the TMP3BitRate ordinal; size: bytes of silence, or -1 for an open-length source
// that is stopped before its first pull), so that a test can run it against a stand-in encoder
// library. Writes "run" to the LAME_SPY_LOG file before each run; exits 1 if a run fails.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "audio/ACS_LAME.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/Wait.h"

int main(int argc, char** argv) {
  SetMainThread();
  const char* log = std::getenv("LAME_SPY_LOG");
  if (log == nullptr || argc < 3) return 2;
  const std::string fileName = argv[1];
  try {
    TMP3Out out(nullptr);
    out.SetFileName(fileName);
    for (int i = 2; i < argc; ++i) {
      int bits = 0, channels = 0, rate = 0, bitRate = 0, size = 0;
      if (std::sscanf(argv[i], "%d,%d,%d,%d,%d", &bits, &channels, &rate, &bitRate, &size) != 5)
        return 2;
      std::ofstream(log, std::ios::app) << "run\n";
      TMemorySource source(nullptr, std::vector<uint8_t>(size > 0 ? size : 0), bits, channels,
                           rate);
      source.Endless = size < 0;
      out.SetInput(&source);
      out.SetBitRate(static_cast<TMP3BitRate>(bitRate));
      std::atomic<bool> done{false}, failed{false};
      out.OnDone = [&](TComponent*) { done = true; };
      out.OnThreadException = [&](TComponent*, const Exception& E) {
        std::fprintf(stderr, "%s\n", E.Message().c_str());
        failed = done = true;
      };
      // An open-length run is stopped at its first progress report, before the first pull.
      out.OnProgress = [&](TComponent*) {
        if (source.Endless) out.Stop();
      };
      out.Run();
      if (!WaitUntil([&] { return done && out.Status() == 2; }) || failed) return 1;
      out.SetInput(nullptr);
    }
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
    return 1;
  }
  return 0;
}
