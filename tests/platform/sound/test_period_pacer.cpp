// The capture thread's pace (PeriodPacer.h) against a simulated device on a clock of the test's
// own: a device that hands its sound on at its own speed, a whole period or a few frames at a
// time, and a poll that wakes for a whole period or for any sound. A thread that does what the
// pacer says must keep up with the device (no sound left to overrun it, none waiting long) and
// must not spin (few wake-ups per period, never a run of them with no time passing).
#include "platform/sound/PeriodPacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using sound_impl::PcmMinWaitMs;
using sound_impl::PcmWaitMs;
using sound_impl::TPeriodPacer;

namespace {

using Clock = TPeriodPacer::Clock;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// When the device's poll is ready: once a period waits (a sound card's own), or while any sound
// waits (a sound server's plugin).
enum TPollReady { prPeriod, prAnySound };

struct TScenario {
  std::string Name;
  unsigned Rate = 44100;
  uint64_t PeriodFrames = 4410;   // 100 ms
  uint64_t ArrivalFrames = 4410;  // the sound comes in pieces of this size
  TPollReady Poll = prPeriod;
  double Speed = 1.0;  // the device's clock against ours
  // One piece comes LateMs late (those behind it come with it when they are due earlier).
  int LatePiece = -1, LateMs = 0;
  // The thread is held up for StallMs once, after StallAfterMs: it does not look at the device
  // meanwhile.
  int StallAfterMs = -1, StallMs = 0;
};

// What the simulated run measured.
struct TRun {
  uint64_t Periods = 0;  // of sound the device handed on
  uint64_t FramesHandedOn = 0, FramesRead = 0;
  uint64_t Reads = 0;              // the thread's reads
  uint64_t Wakes = 0;              // its waits that ended without a read following at once
  uint64_t PolledReads = 0;        // reads after a wait that the poll ended
  uint64_t MaxIdleSpins = 0;       // the longest run of waits that took no time at all
  uint64_t MaxBacklog = 0;         // the most frames the device held
  Clock::duration MaxLatency{};    // the longest a frame waited on the device before its read
  Clock::duration TotalLatency{};  // the sum of those waits, one per read
  int Overruns = 0;                // times the device held more than its buffer
};

constexpr uint64_t BufferPeriods = 4;  // the device's buffer, as the wave input asks
constexpr microseconds WakeLag{300};   // a timed wait ends this late
constexpr milliseconds Run{60000};     // a minute of sound

// The device: the times at which its pieces of sound come, from Start on.
class TFakeDevice {
 public:
  TFakeDevice(const TScenario& S, Clock::time_point Start) : FPiece(S.ArrivalFrames) {
    const double pieceNs = 1e9 * double(S.ArrivalFrames) / S.Rate / S.Speed;
    Clock::time_point last = Start;
    for (int i = 0;; ++i) {
      Clock::time_point at = Start + nanoseconds(int64_t(pieceNs * (i + 1)));
      if (i == S.LatePiece) at += milliseconds(S.LateMs);
      at = std::max(at, last);
      if (at > Start + Run) break;
      FArrivals.push_back(at);
      last = at;
    }
  }
  // Frames come by Now.
  uint64_t Arrived(Clock::time_point Now) const {
    return uint64_t(std::upper_bound(FArrivals.begin(), FArrivals.end(), Now) - FArrivals.begin()) *
           FPiece;
  }
  // When the frame numbered Frame came (the first of the piece that holds it).
  Clock::time_point ArrivalOf(uint64_t Frame) const { return FArrivals[Frame / FPiece]; }
  // The first time in [From, Until] at which Ready(frames come by then) holds, or nothing.
  template <class TReady>
  std::optional<Clock::time_point> FirstWhen(Clock::time_point From, Clock::time_point Until,
                                             TReady Ready) const {
    if (Ready(Arrived(From))) return From;
    auto it = std::upper_bound(FArrivals.begin(), FArrivals.end(), From);
    for (; it != FArrivals.end() && *it <= Until; ++it)
      if (Ready(uint64_t(it - FArrivals.begin() + 1) * FPiece)) return *it;
    return std::nullopt;
  }
  Clock::time_point End() const { return FArrivals.back(); }

 private:
  uint64_t FPiece;
  std::vector<Clock::time_point> FArrivals;
};

// Runs a capture thread that follows the pacer, a period's worth wanted at each read, as the
// wave input's device thread does.
TRun Simulate(const TScenario& S) {
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  const TFakeDevice device(S, start);
  TPeriodPacer pacer(S.Rate, S.PeriodFrames);
  const uint64_t buffer = BufferPeriods * S.PeriodFrames;
  TRun run;
  run.FramesHandedOn = device.Arrived(device.End());
  run.Periods = run.FramesHandedOn / S.PeriodFrames;
  Clock::time_point now = start;
  uint64_t read = 0;  // frames read so far
  bool pollWoke = false, stalled = false;
  uint64_t idleSpins = 0;
  while (now < device.End()) {
    if (!stalled && S.StallAfterMs >= 0 && now >= start + milliseconds(S.StallAfterMs)) {
      stalled = true;
      now += milliseconds(S.StallMs);
    }
    const uint64_t held = device.Arrived(now) - read;
    run.MaxBacklog = std::max(run.MaxBacklog, held);
    if (held > buffer) {
      // The device overran: the wave input drops what it held, starts it again and forgets
      // the pace.
      ++run.Overruns;
      read = device.Arrived(now);
      pacer.Forget();
      pollWoke = false;
      continue;
    }
    const bool woke = std::exchange(pollWoke, false);
    const TPeriodPacer::TWait wait = pacer.BeforeRead(held, S.PeriodFrames, now, woke);
    if (wait.WaitMs == 0) {
      EXPECT_GE(held, S.PeriodFrames) << "a read of less than was asked for";
      run.MaxLatency = std::max(run.MaxLatency, now - device.ArrivalOf(read));
      run.TotalLatency += now - device.ArrivalOf(read);
      read += std::min(held, buffer);
      run.FramesRead = read;
      ++run.Reads;
      if (woke) ++run.PolledReads;
      pacer.AfterRead(std::min(held, buffer), now, woke);
      idleSpins = 0;
      continue;
    }
    EXPECT_GE(wait.WaitMs, PcmMinWaitMs);
    EXPECT_LE(wait.WaitMs, PcmWaitMs * 2);
    ++run.Wakes;
    const Clock::time_point timeout = now + milliseconds(wait.WaitMs) + WakeLag;
    const Clock::time_point before = now;
    if (wait.Poll) {
      const auto ready = device.FirstWhen(now, timeout, [&](uint64_t Arrived) {
        const uint64_t waiting = Arrived - read;
        return S.Poll == prPeriod ? waiting >= S.PeriodFrames : waiting > 0;
      });
      pollWoke = ready.has_value();
      now = ready.value_or(timeout);
    } else {
      now = timeout;
    }
    idleSpins = now == before ? idleSpins + 1 : 0;
    run.MaxIdleSpins = std::max(run.MaxIdleSpins, idleSpins);
    if (idleSpins > 1000) break;  // a thread that spins for ever: the run ends here
  }
  return run;
}

std::string Describe(const TRun& R) {
  return "periods " + std::to_string(R.Periods) + ", reads " + std::to_string(R.Reads) +
         " (polled " + std::to_string(R.PolledReads) + "), wakes " + std::to_string(R.Wakes) +
         ", most held " + std::to_string(R.MaxBacklog) + " frames, longest wait " +
         std::to_string(duration_cast<milliseconds>(R.MaxLatency).count()) + " ms (mean " +
         std::to_string(
             duration_cast<milliseconds>(R.TotalLatency / std::max<uint64_t>(R.Reads, 1)).count()) +
         " ms)";
}

Clock::duration PeriodOf(const TScenario& S) {
  return microseconds(S.PeriodFrames * 1000000 / S.Rate);
}

// The thread keeps up and does not spin: nothing overruns, no sound waits two periods before it
// is read (plus the longest timed wait's rounding), and each period costs a few wake-ups at most
// (the poll of a server that wakes for any sound, a timed wait for the rest, perhaps both again,
// the read).
void ExpectKeepsUpWithoutSpinning(const TScenario& S, const TRun& R) {
  SCOPED_TRACE(S.Name + ": " + Describe(R));
  EXPECT_EQ(R.Overruns, 0);
  EXPECT_LE(R.MaxLatency, 2 * PeriodOf(S) + milliseconds(PcmMinWaitMs));
  EXPECT_GE(R.FramesRead + 2 * S.PeriodFrames, R.FramesHandedOn) << "sound left unread at the end";
  EXPECT_LE(R.Wakes + R.Reads, R.Periods * 6) << "more than six wake-ups a period";
  EXPECT_LE(R.MaxIdleSpins, 1u) << "waits that took no time, one after another";
}

// A device that hands on whole periods has each read before the next comes, and soon after it
// came: the pace follows the device's clock, fast or slow.
void ExpectEachPeriodReadSoon(const TScenario& S, const TRun& R) {
  SCOPED_TRACE(S.Name + ": " + Describe(R));
  EXPECT_LT(R.MaxBacklog, 2 * S.PeriodFrames);
  EXPECT_LE(R.TotalLatency / std::max<uint64_t>(R.Reads, 1), PeriodOf(S) / 3);
}

const TScenario Steady[] = {
    {.Name = "a card, whole periods"},
    {.Name = "a card with short periods",
     .Rate = 48000,
     .PeriodFrames = 1024,
     .ArrivalFrames = 1024},
    {.Name = "a server, a few frames at a time, poll for any sound",
     .ArrivalFrames = 4410 / 20,
     .Poll = prAnySound},
    {.Name = "a server, a few frames at a time, poll for a period", .ArrivalFrames = 4410 / 20},
    {.Name = "a server, half periods, poll for any sound",
     .ArrivalFrames = 4410 / 2,
     .Poll = prAnySound},
};

TEST(PeriodPacer, KeepsUpWithASteadyDeviceWithoutSpinning) {
  for (const TScenario& s : Steady) {
    const TRun r = Simulate(s);
    ExpectKeepsUpWithoutSpinning(s, r);
    if (s.ArrivalFrames == s.PeriodFrames) ExpectEachPeriodReadSoon(s, r);
  }
}

// With the periods coming whole, the thread learns their pace and reads on it, going back to the
// poll only now and then.
TEST(PeriodPacer, ReadsOnThePaceOfWholePeriodsRatherThanAfterEachPoll) {
  for (const TScenario& s : {Steady[0], Steady[1]}) {
    const TRun r = Simulate(s);
    SCOPED_TRACE(s.Name + ": " + Describe(r));
    EXPECT_GE(r.Reads, r.Periods * 9 / 10);
    EXPECT_LE(r.PolledReads * 4, r.Reads) << "most reads must come on the pace";
  }
}

// A device whose clock runs a little fast or slow against the machine's: the pace drifts off the
// periods, and the thread follows the device's clock again through the poll.
TEST(PeriodPacer, FollowsADriftingDevice) {
  for (const double speed : {0.98, 0.995, 0.9999, 1.0001, 1.005, 1.02}) {
    for (TScenario s : {Steady[0], Steady[2], Steady[4]}) {
      s.Speed = speed;
      s.Name += ", speed " + std::to_string(speed);
      const TRun r = Simulate(s);
      ExpectKeepsUpWithoutSpinning(s, r);
      if (s.ArrivalFrames == s.PeriodFrames) ExpectEachPeriodReadSoon(s, r);
    }
  }
}

// A period that comes late (the ones behind it with it), and a thread that was held up for a
// while: the thread reads what waits at once and finds the pace again.
TEST(PeriodPacer, CatchesUpAfterALatePeriodOrAHeldUpThread) {
  const TScenario cases[] = {
      {.Name = "a period 60 ms late", .LatePiece = 100, .LateMs = 60},
      {.Name = "a period 250 ms late", .LatePiece = 100, .LateMs = 250},
      {.Name = "a period a little late, a server's pieces",
       .ArrivalFrames = 4410 / 20,
       .Poll = prAnySound,
       .LatePiece = 2000,
       .LateMs = 40},
  };
  for (const TScenario& s : cases) ExpectKeepsUpWithoutSpinning(s, Simulate(s));

  // Held up for three periods, short of an overrun: what waited is read at once, and the pace
  // after it holds as before.
  for (TScenario s : {Steady[0], Steady[4]}) {
    s.Name += ", thread held up 300 ms";
    s.StallAfterMs = 10000;
    s.StallMs = 300;
    const TRun r = Simulate(s);
    SCOPED_TRACE(s.Name + ": " + Describe(r));
    EXPECT_EQ(r.Overruns, 0);
    EXPECT_LE(r.MaxLatency, milliseconds(300) + 2 * PeriodOf(s));
    EXPECT_LE(r.Wakes + r.Reads, r.Periods * 6);
    EXPECT_LE(r.MaxIdleSpins, 1u);
  }
}

// Held up for longer than the device's buffer lasts, the thread finds it overrun; the device is
// started again, and the thread keeps up with it from there as before.
TEST(PeriodPacer, KeepsUpAgainAfterAnOverrun) {
  for (TScenario s : {Steady[0], Steady[1], Steady[2]}) {
    s.Name += ", thread held up 600 ms";
    s.StallAfterMs = 10000;
    s.StallMs = 600;
    const TRun r = Simulate(s);
    SCOPED_TRACE(s.Name + ": " + Describe(r));
    EXPECT_EQ(r.Overruns, 1);
    EXPECT_LE(r.MaxLatency, 2 * PeriodOf(s) + milliseconds(PcmMinWaitMs));
    EXPECT_LE(r.Wakes + r.Reads, r.Periods * 6);
    EXPECT_LE(r.MaxIdleSpins, 1u);
  }
}

// After an overrun the device is dropped and started again, and the pace is forgotten: the
// thread must not wait for a period of the old pace, which may be far off or long gone.
TEST(PeriodPacer, AForgottenPaceWaitsOnThePollAgain) {
  TPeriodPacer pacer(44100, 4410);
  const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
  ASSERT_EQ(pacer.BeforeRead(4410, 4410, t0, true).WaitMs, 0);
  pacer.AfterRead(4410, t0, true);
  ASSERT_TRUE(pacer.NextPeriod().has_value());
  // On the pace, the thread sleeps until the period is due, a little over a period off.
  const TPeriodPacer::TWait paced = pacer.BeforeRead(0, 4410, t0, false);
  EXPECT_FALSE(paced.Poll);
  EXPECT_GE(paced.WaitMs, 100);
  EXPECT_LE(paced.WaitMs, 120);

  pacer.Forget();
  EXPECT_FALSE(pacer.NextPeriod().has_value());
  const TPeriodPacer::TWait afterOverrun = pacer.BeforeRead(0, 4410, t0 + milliseconds(5), false);
  EXPECT_TRUE(afterOverrun.Poll);
  EXPECT_GE(afterOverrun.WaitMs, 100) << "the poll must be given a period's time";
}

// The waits on their own: none shorter than the shortest wait or longer than a poll's timeout,
// and a timed wait after the poll woke the thread too early lasts at least as long as the missing
// sound takes, so that the next look finds it.
TEST(PeriodPacer, AWaitAfterAnEarlyPollCoversTheMissingSound) {
  struct TCase {
    unsigned Rate;
    uint64_t Period, Available;
  };
  const TCase cases[] = {{44100, 4410, 0},    {44100, 4410, 4409}, {44100, 4410, 2205},
                         {48000, 1024, 1000}, {48000, 1024, 0},    {8000, 8000, 10},
                         {8000, 64, 63},      {192000, 96000, 0}};
  const Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.Rate << " Hz, period " << c.Period << ", held " << c.Available);
    TPeriodPacer pacer(c.Rate, c.Period);
    const TPeriodPacer::TWait poll = pacer.BeforeRead(c.Available, c.Period, now, false);
    EXPECT_TRUE(poll.Poll);
    EXPECT_GE(poll.WaitMs, PcmMinWaitMs);
    EXPECT_LE(poll.WaitMs, PcmWaitMs * 11 / 10);
    const TPeriodPacer::TWait timed = pacer.BeforeRead(c.Available, c.Period, now, true);
    EXPECT_FALSE(timed.Poll);
    const auto missing = microseconds((c.Period - c.Available) * 1000000 / c.Rate);
    EXPECT_GE(milliseconds(timed.WaitMs),
              std::min<Clock::duration>(missing, milliseconds(PcmWaitMs)));
    EXPECT_GE(timed.WaitMs, PcmMinWaitMs);
    EXPECT_LE(timed.WaitMs, PcmWaitMs);
    EXPECT_EQ(pacer.BeforeRead(c.Period, c.Period, now, true).WaitMs, 0);
    EXPECT_EQ(pacer.BeforeRead(c.Period + 1, c.Period, now, false).WaitMs, 0);
  }
}

}  // namespace
