// Creates MP3 outputs in a process of its own, so that a test can run it with a library search
// path of its choosing, and prints one line per step (argv[1]: the file a run writes):
//   1. a plain output: "created" or the error raised;
//   2. an output on a designed owner: "created" or the error raised;
//   3. a run of the designed output: the error reported through OnThreadException, or "ran".
#include <cstdio>
#include <string>

#include "audio/ACS_LAME.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"

int main(int argc, char** argv) {
  const std::string fileName = argc > 1 ? argv[1] : "probe.mp3";
  SetMainThread();
  try {
    TMP3Out out(nullptr);
    std::puts("created");
  } catch (const Exception& E) {
    std::puts(E.Message().c_str());
  }

  TComponent form(nullptr);
  form.SetDesigning(true);
  TMP3Out* designed = nullptr;
  try {
    designed = new TMP3Out(&form);  // owned by form
    std::puts("created");
  } catch (const Exception& E) {
    std::puts(E.Message().c_str());
    return 0;
  }
  TMemorySource source(nullptr, std::vector<uint8_t>(4096));
  designed->SetInput(&source);
  designed->SetFileName(fileName);
  std::string result = "ran";
  designed->OnThreadException = [&](TComponent*, const Exception& E) { result = E.Message(); };
  designed->Run();
  designed->Stop();
  std::puts(result.c_str());
  return 0;
}
