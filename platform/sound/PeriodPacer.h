// When a capture thread reads its device, and how long it waits in between: the decisions of the
// wave input's device thread, apart from its I/O. No clock and no device here: the thread says
// what the device holds, what time it is and whether the poll ended its last wait, and follows
// the answer. The same answers for the same calls, whatever the system.
//
// A sound device hands its sound on a period at a time. The thread waits on the device's poll
// until a period has come, reads all it holds, and once the poll has shown when the periods come
// in, reads a little after each is due without the poll, going back to the poll every so often
// to follow the device's clock. A poll that woke the thread with too little sound (some plugins
// wake it for every few frames, or keep it ready while any sound waits) is not asked again at once:
// the thread sleeps for the time the missing sound takes.
//
// One pacer per device, used by its device thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace sound_impl {

// The longest a device thread waits before it looks at the device again, and the shortest: a
// wait for less sound than the shortest wait takes would wake the thread for a few frames at a
// time.
constexpr int PcmWaitMs = 100;
constexpr int PcmMinWaitMs = 2;

// How long Frames frames last at Rate frames a second, in whole microseconds.
std::chrono::microseconds DurationOf(uint64_t Frames, unsigned Rate);

// How long to wait for Frames frames at Rate, in milliseconds rounded up, within
// PcmMinWaitMs..PcmWaitMs.
int WaitMsFor(uint64_t Frames, unsigned Rate);

class TPeriodPacer final {
 public:
  using Clock = std::chrono::steady_clock;

  // The margins, in fractions of a period.
  // A poll waits this many tenths of a period: a sound server's plugin wakes it when a period has
  // come in, but not always when a little less has.
  static constexpr int PollWaitTenths = 11;
  // A read on the pace comes this many tenths of a period after the period is due, so that the
  // device has handed it on by then.
  static constexpr int PaceLagTenths = 1;
  // A wait for the rest of a period, after the poll woke the thread too early, goes this many
  // quarters of a period beyond the time the rest takes: rather than wake just before it comes
  // and chase it in tiny steps.
  static constexpr int PastMissingQuarters = 1;
  // Reads on the pace before the poll is asked again to follow the device's clock.
  static constexpr int PacedReads = 20;

  // What the thread does next: read now (WaitMs 0), or wait WaitMs, on the device's poll when
  // Poll (which may end the wait early) or for the whole time.
  struct TWait {
    int WaitMs = 0;
    bool Poll = false;
  };

  // A device of Rate frames a second that hands its sound on PeriodFrames (> 0) at a time.
  TPeriodPacer(unsigned Rate, uint64_t PeriodFrames);

  // Before a read of Wanted frames (a period at most) while the device holds Available, at Now;
  // PollWoke when the device's poll ended the thread's last wait. Read now when the device holds
  // enough; else wait until the next period is due when that is known, or on the poll, or, when
  // the poll woke the thread with too little, for the time the missing sound takes.
  TWait BeforeRead(uint64_t Available, uint64_t Wanted, Clock::time_point Now, bool PollWoke);

  // After a read of Frames frames that ended at Now, which followed a wait that the poll ended when
  // PollWoke. A read of a period or more after the poll sets the pace from its time; one on the
  // pace moves it on by a period, until PacedReads have been made and the poll is asked again.
  void AfterRead(uint64_t Frames, Clock::time_point Now, bool PollWoke);

  // After a read that found nothing to read although the device said it held Frames.
  int WaitAfterEmptyRead(uint64_t Frames) const { return WaitMsFor(Frames, FRate); }

  // Forgets the pace: the device was stopped, reset or dropped, and its periods come anew.
  void Forget() { FNextPeriod.reset(); }

  // When the next period is due, when the pace is known.
  std::optional<Clock::time_point> NextPeriod() const { return FNextPeriod; }

 private:
  const unsigned FRate;
  const uint64_t FPeriodFrames;
  const Clock::duration FPeriod;
  std::optional<Clock::time_point> FNextPeriod;
  int FPacedReads = 0;  // reads made on the pace since the poll last showed it
};

}  // namespace sound_impl
