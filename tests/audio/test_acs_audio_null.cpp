// Capture from ALSA's null PCM, which hands out silence as fast as it is read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/CaptureHarness.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home("pcm.!default { type null }\n");  // before the first ALSA call

// The most memory the process has held so far, in bytes.
size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// A device faster than real time hands every queued buffer back at once: capture keeps only
// its bounded queues, however fast the buffers come back.
TEST(AudioNull, ThirtySecondsOfCaptureStayUnderASmallMemoryBound) {
  SetMainThread();
  TComponent owner(nullptr);
  auto* in = NewCapture(&owner, 30);
  TCollectingOutput out(&owner);
  out.SetInput(in);
  TRunEvents events(out);
  const size_t before = PeakResidentBytes();
  out.Run();
  ASSERT_TRUE(events.WaitForEnd(60000));
  EXPECT_EQ(events.Error(), "");
  // The last pull starts below the limit and may pass it by less than one buffer.
  const size_t limit = 30u * 44100 * 4;
  EXPECT_GE(out.Collected().size(), limit);
  EXPECT_LT(out.Collected().size(), limit + TAudioIn::BufferSize);
  // The sound itself is 5.3 MB and the collector's copy of it up to twice that.
  EXPECT_LT(PeakResidentBytes() - before, 64u << 20);
}

}  // namespace
