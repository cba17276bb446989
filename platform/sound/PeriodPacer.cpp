// The capture thread's pace: when it reads and how long it waits.
#include "platform/sound/PeriodPacer.h"

#include <algorithm>

namespace sound_impl {

std::chrono::microseconds DurationOf(uint64_t Frames, unsigned Rate) {
  return std::chrono::microseconds(Frames * 1000000 / Rate);
}

int WaitMsFor(uint64_t Frames, unsigned Rate) {
  const uint64_t ms = (Frames * 1000 + Rate - 1) / Rate;
  return static_cast<int>(std::clamp<uint64_t>(ms, PcmMinWaitMs, PcmWaitMs));
}

TPeriodPacer::TPeriodPacer(unsigned Rate, uint64_t PeriodFrames)
    : FRate(Rate), FPeriodFrames(PeriodFrames), FPeriod(DurationOf(PeriodFrames, Rate)) {}

TPeriodPacer::TWait TPeriodPacer::BeforeRead(uint64_t Available, uint64_t Wanted,
                                             Clock::time_point Now, bool PollWoke) {
  if (Available >= Wanted) return {};
  // The next period is due at a known time: the thread sleeps until then.
  if (FNextPeriod) {
    const Clock::duration left = *FNextPeriod - Now;
    if (left > Clock::duration::zero())
      return {static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()), false};
    FNextPeriod.reset();  // late: the poll finds it again
  }
  if (!PollWoke) return {WaitMsFor(FPeriodFrames, FRate) * PollWaitTenths / 10, true};
  const uint64_t missing = Wanted - Available;
  return {WaitMsFor(missing + FPeriodFrames * PastMissingQuarters / 4, FRate), false};
}

// A sound server hands the sound on a period at a time, and the poll wakes the thread while the
// server's thread is still busy with it, so that the two then take turns on the plugin's lock.
// Reading a little after each period is due, without the poll, spares the server that.
void TPeriodPacer::AfterRead(uint64_t Frames, Clock::time_point Now, bool PollWoke) {
  if (Frames < FPeriodFrames) return;
  if (PollWoke) {
    FNextPeriod = Now + FPeriod + FPeriod * PaceLagTenths / 10;
    FPacedReads = 0;
  } else if (FNextPeriod && ++FPacedReads < PacedReads) {
    *FNextPeriod += FPeriod;
  } else {
    FNextPeriod.reset();
  }
}

}  // namespace sound_impl
