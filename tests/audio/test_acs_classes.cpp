#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "tests/support/AudioHarness.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

namespace {

// The events of one output and the threads they came on (TRunEvents), with every OnDone checked
// to name the output, and the output's count of finished runs when its OnDone came.
struct EventLog : TRunEvents {
  void Attach(TCollectingOutput& Out) {
    TRunEvents::Attach(Out);
    SetAtDone([this, &Out] { DonesWhenDoneFired = Out.Dones; });
  }
  ~EventLog() { EXPECT_FALSE(ForeignSender()) << "an OnDone named another sender"; }
  int DonesWhenDoneFired = -1;
};

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }

  // An output with its events logged, running from a source of endless silence.
  struct Chain {
    TMemorySource* source;
    TCollectingOutput* output;
  };
  Chain RunEndless(EventLog& Log, int32_t Chunk = 16384) {
    auto* src = new TMemorySource(&owner);
    src->Endless = true;
    src->Chunk = Chunk;
    auto* out = new TCollectingOutput(&owner);
    Log.Attach(*out);
    out->SetInput(src);
    out->Run();
    return {src, out};
  }

  TComponent owner{nullptr};
};

}  // namespace

TEST_F(Pipeline, RunDeliversEveryByteWhateverTheSourceHandsOutPerCall) {
  for (int chunk : {16384, 1000, 1, 7}) {
    const auto data = Ramp(50000);
    auto* src = new TMemorySource(&owner, data);
    src->Chunk = chunk;
    auto* out = new TCollectingOutput(&owner);
    EventLog log;
    log.Attach(*out);
    out->SetInput(src);
    out->Run();
    ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; })) << "chunk " << chunk;
    EXPECT_EQ(out->Collected(), data) << "chunk " << chunk;
    EXPECT_EQ(log.DonesWhenDoneFired, 1) << "OnDone before Done closed the output";
    EXPECT_TRUE(log.DoneOnMain());
    EXPECT_EQ(src->Flushes, 1);
    EXPECT_TRUE(WaitUntil([&] { return out->Status() == 2; }));
    delete out;
    delete src;
  }
}

TEST_F(Pipeline, RunRefusesWhileBusyAndWithoutInputBeforeChangingAnything) {
  auto* out = new TCollectingOutput(&owner);
  try {
    out->Run();
    FAIL();
  } catch (const EACSException& e) {
    EXPECT_EQ(e.Message(), "Input is not assigned");
  }
  EXPECT_EQ(out->Prepares, 0);

  auto* src = new TMemorySource(&owner);
  src->Endless = true;
  out->SetInput(src);
  // Hold the worker inside a cycle so that the run cannot end under the checks.
  std::atomic<bool> hold{true}, held{false};
  out->OnCycle = [&] {
    held = true;
    WaitWhileFlagIs(hold, true);
  };
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
  for (int i = 0; i < 2; ++i) {  // also after Stop, until the worker has finished the run
    try {
      out->Run();
      FAIL();
    } catch (const EACSException& e) {
      EXPECT_EQ(e.Message(), "Component is Busy");
    }
    out->Stop();
  }
  hold = false;
  WakeFlagWaiters(hold);
  EXPECT_EQ(out->Prepares, 1);
  EXPECT_TRUE(WaitUntil([&] { return out->Status() == 2; }));
}

TEST_F(Pipeline, StopEndsTheRunAndTheNextRunStartsAfresh) {
  EventLog log;
  auto [src, out] = RunEndless(log);
  ASSERT_TRUE(WaitUntil([&] { return out->Collected().size() > 100000; }));
  EXPECT_EQ(out->Status(), 0);
  out->Stop();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
  EXPECT_EQ(out->Dones, 1);
  EXPECT_TRUE(WaitUntil([&] { return out->Status() == 2; }));

  // A stop made while idle is cleared by the next Run.
  out->Stop();
  src->Endless = false;
  auto* data_src = new TMemorySource(&owner, Ramp(40000));
  out->SetInput(data_src);
  const size_t before = out->Collected().size();
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 2; }));
  const auto all = out->Collected();
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + static_cast<long>(before), all.end()), Ramp(40000));
}

TEST_F(Pipeline, PrepareErrorIsReportedOnTheCallerAndLeavesTheOutputIdle) {
  auto* src = new TMemorySource(&owner, Ramp(100));
  auto* out = new TCollectingOutput(&owner);
  EventLog log;
  log.Attach(*out);
  out->SetInput(src);
  out->FailPrepare = true;
  out->Run();  // returns normally
  EXPECT_EQ(log.Errors(), 1);
  EXPECT_TRUE(log.ErrorOnMain());
  EXPECT_EQ(log.Error(), "prepare failed");
  EXPECT_EQ(log.ErrorSender(), out);
  EXPECT_EQ(out->Status(), 2);
  EXPECT_EQ(out->Dones, 0);
  EXPECT_EQ(log.Dones(), 0);
}

TEST_F(Pipeline, ErrorInACycleIsReportedOnTheWorkerAndTheOutputCanRunAgain) {
  auto* src = new TMemorySource(&owner, Ramp(100000));
  src->Chunk = 1000;
  src->FailAt = 5000;
  auto* conv = new TPassConverter(&owner);
  conv->SetInput(src);
  auto* out = new TCollectingOutput(&owner);
  EventLog log;
  log.Attach(*out);
  out->SetInput(conv);
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Errors() == 1; }));
  EXPECT_FALSE(log.ErrorOnMain());
  EXPECT_EQ(log.Error(), "source failed");
  EXPECT_EQ(log.ErrorSender(), out);
  EXPECT_EQ(out->Dones, 1);  // the error handler closed the busy output
  EXPECT_EQ(log.Dones(), 0);
  EXPECT_TRUE(WaitUntil([&] { return out->Status() == 2; }));

  src->FailAt = -1;
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
  const auto all = out->Collected();
  ASSERT_GE(all.size(), 100000u);
  EXPECT_EQ(std::vector<uint8_t>(all.end() - 100000, all.end()), Ramp(100000));
}

TEST_F(Pipeline, ErrorsOfOtherKindsAreReportedAndDoNotKillTheWorker) {
  auto* src = new TMemorySource(&owner, Ramp(50000));
  src->Chunk = 1000;
  src->FailAt = 3000;
  src->FailWithStdError = true;
  auto* out = new TCollectingOutput(&owner);
  EventLog log;
  log.Attach(*out);
  out->SetInput(src);
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Errors() == 1; }));
  EXPECT_EQ(log.Error(), "source broke");
  EXPECT_TRUE(WaitUntil([&] { return out->Status() == 2; }));
  src->FailAt = -1;
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
}

TEST(Progress, FollowsPositionOverSizeRoundedHalfToEven) {
  TComponent owner(nullptr);
  auto* out = new TCollectingOutput(&owner);
  EXPECT_EQ(out->Progress(), 0);  // no input
  auto* src = new TMemorySource(&owner);
  out->SetInput(src);
  struct Case {
    int position, size, expected;
  } cases[] = {{5, -1, -1}, {0, 0, 0}, {1, 3, 33}, {2, 3, 67}, {1, 8, 12}, {3, 8, 38}, {8, 8, 100}};
  // Whatever the thread's rounding mode.
  const int mode = std::fegetround();
  for (int rounding : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD}) {
    std::fesetround(rounding);
    for (const Case& c : cases) {
      src->SetSizeForTest(c.position, c.size);
      EXPECT_EQ(out->Progress(), c.expected) << c.position << "/" << c.size << " in " << rounding;
    }
  }
  std::fesetround(mode);
}

TEST_F(Pipeline, ProgressFiresOncePerChangeOnTheMainThreadBeforeThePull) {
  auto* src = new TMemorySource(&owner, Ramp(200));
  src->Chunk = 2;  // 1% a pull
  auto* out = new TCollectingOutput(&owner);
  EventLog log;
  log.Attach(*out);
  std::vector<int> seen;
  std::vector<size_t> collected_then;
  bool all_on_main = true;
  out->OnProgress = [&](TComponent*) {
    all_on_main = all_on_main && IsMainThread();
    seen.push_back(out->Progress());
    collected_then.push_back(out->Collected().size());
  };
  out->SetInput(src);
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
  ASSERT_EQ(seen.size(), 100u);
  for (int p = 1; p <= 100; ++p) {
    EXPECT_EQ(seen[p - 1], p);
    EXPECT_EQ(collected_then[p - 1], static_cast<size_t>(2 * p)) << "reported before the next pull";
  }
  EXPECT_TRUE(all_on_main);
}

TEST(Delay, TakesAtMostOneHundredMilliseconds) {
  TComponent owner(nullptr);
  auto* out = new TCollectingOutput(&owner);
  EXPECT_EQ(out->Delay(), 0);
  out->SetDelay(100);
  EXPECT_EQ(out->Delay(), 100);
  out->SetDelay(101);
  EXPECT_EQ(out->Delay(), 100);
  out->SetDelay(3);
  EXPECT_EQ(out->Delay(), 3);
}

// A guard releases the lock only when it took it: a try that finds the lock taken leaves it to
// its holder. A waiting taker gets it once the holder lets go.
TEST(FlagLock, AGuardReleasesOnlyWhatItTook) {
  TFlagLock lock;
  {
    const TFlagLockGuard held(lock);
    {
      const TFlagLockGuard tried(lock, std::try_to_lock);
      EXPECT_FALSE(tried.OwnsLock());
    }
    EXPECT_TRUE(lock.Taken());
    std::atomic<bool> got{false};
    std::thread waiter([&] {
      const TFlagLockGuard waited(lock);
      got = true;
    });
    EXPECT_FALSE(got.load());  // cannot have it while it is held here
    lock.Release();            // as its holder would
    waiter.join();
    EXPECT_TRUE(got.load());
    lock.Acquire();  // for the guard's own release
  }
  EXPECT_FALSE(lock.Taken());
  {
    const TFlagLockGuard tried(lock, std::try_to_lock);
    EXPECT_TRUE(tried.OwnsLock());
    EXPECT_TRUE(lock.Taken());
  }
  EXPECT_FALSE(lock.Taken());
}

// A pull through a slot brings the count and the input's position, and with the format the bits
// and channels of the bytes it got; an empty slot, or an input at its end, brings no format.
TEST(InputSlot, PullsWithThePositionAndFormatOfTheInputItFinds) {
  TComponent owner(nullptr);
  auto* src = new TMemorySource(&owner, Ramp(6000), 16, 1, 22050);
  src->Chunk = 4000;
  src->Init();
  TInputSlot slot;
  uint8_t buf[8192];
  struct TCase {
    bool WithFormat;
    int32_t Count;
    bool FromInput;
    int32_t Position, Bits, Channels;
  };
  const auto pull = [&](bool WithFormat) {
    return WithFormat ? slot.PullWithFormat(buf, sizeof buf) : slot.Pull(buf, sizeof buf);
  };
  const auto expect = [](const TPull& Got, const TCase& Want) {
    EXPECT_EQ(Got.Count, Want.Count);
    EXPECT_EQ(Got.FromInput, Want.FromInput);
    EXPECT_EQ(Got.Position, Want.Position);
    EXPECT_EQ(Got.BitsPerSample, Want.Bits);
    EXPECT_EQ(Got.Channels, Want.Channels);
  };
  expect(pull(true), {true, 0, false, 0, 0, 0});  // empty
  slot.Store(src);
  EXPECT_EQ(slot.Get(), src);
  expect(pull(false), {false, 4000, true, 4000, 0, 0});
  expect(pull(true), {true, 2000, true, 6000, 16, 1});
  expect(pull(true), {true, 0, true, 6000, 0, 0});  // at its end
  EXPECT_FALSE(slot.EndsAtStop());
}

// A pull whose input raises lets go of the slot's lock as the error leaves it: the next change
// of the input and the next pull go through.
TEST(InputSlot, AnInputThatRaisesLeavesTheSlotFree) {
  TComponent owner(nullptr);
  auto* failing = new TMemorySource(&owner, Ramp(100));
  failing->FailAt = 0;
  failing->Init();
  auto* next = new TMemorySource(&owner, Ramp(100));
  TInputSlot slot;
  slot.Store(failing);
  uint8_t buf[256];
  EXPECT_THROW(slot.PullWithFormat(buf, sizeof buf), EACSException);
  slot.SwapRunning(next);
  EXPECT_EQ(next->Inits, 1);
  EXPECT_EQ(failing->Flushes, 1);
  EXPECT_EQ(slot.Pull(buf, sizeof buf).Count, 100);
}

TEST_F(Pipeline, InputSwapDuringARunStartsTheNewChainFirstAndFlushesTheOldAfter) {
  EventLog log;
  auto [endless, out] = RunEndless(log, 4096);
  auto* tail = new TMemorySource(&owner, Ramp(30000));
  ASSERT_TRUE(WaitUntil([&] { return out->Collected().size() >= 40960; }));
  out->SetInput(tail);
  EXPECT_EQ(tail->Inits, 1);
  EXPECT_EQ(endless->Flushes, 1);
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
  const auto all = out->Collected();
  ASSERT_GE(all.size(), 30000u);
  // Whole blocks of silence, then the new input from its first byte.
  const size_t silence = all.size() - 30000;
  EXPECT_EQ(silence % 4096, 0u);
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + static_cast<long>(silence), all.end()), Ramp(30000));
  EXPECT_EQ(tail->Flushes, 1);
}

TEST(Converter, RefusesItselfAsInput) {
  TComponent owner(nullptr);
  auto* src = new TMemorySource(&owner);
  auto* conv = new TPassConverter(&owner);
  conv->SetInput(src);
  conv->SetInput(conv);
  EXPECT_EQ(conv->Input(), src);
}

TEST_F(Pipeline, ConverterInTheChainPassesBlocksThrough) {
  auto* src = new TMemorySource(&owner, Ramp(20000));
  auto* conv = new TPassConverter(&owner);
  conv->Increment = true;
  conv->SetInput(src);
  auto* out = new TCollectingOutput(&owner);
  EventLog log;
  log.Attach(*out);
  out->SetInput(conv);
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
  auto expected = Ramp(20000);
  for (auto& b : expected) ++b;
  EXPECT_EQ(out->Collected(), expected);
  EXPECT_EQ(src->Flushes, 1);
  EXPECT_FALSE(conv->Busy());
}

TEST_F(Pipeline, RunStartedFromOnDoneIsNotLost) {
  auto* src = new TMemorySource(&owner, Ramp(10000));
  auto* out = new TCollectingOutput(&owner);
  std::atomic<int> done{0};
  out->OnDone = [&](TComponent*) {
    if (++done == 1) out->Run();
  };
  out->SetInput(src);
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return done == 2; }));
  EXPECT_EQ(out->Collected().size(), 20000u);
  EXPECT_EQ(out->Dones, 2);
}

TEST_F(Pipeline, WithoutSuspendWhenIdleAStopOnAnIdleOutputStillDeliversDone) {
  auto* src = new TMemorySource(&owner, Ramp(1000));
  auto* out = new TCollectingOutput(&owner);
  EventLog log;
  log.Attach(*out);
  out->SetSuspendWhenIdle(false);
  out->SetInput(src);
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
  const int cycles = out->Cycles;
  ASSERT_TRUE(WaitUntil([&] { return out->Cycles > cycles + 10; })) << "idle worker keeps cycling";
  out->Stop();
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 2; }));
  EXPECT_EQ(out->Dones, 1);  // Finish did nothing for the idle output
}

// In every case the worker's thread has ended, as the system counts threads, by the time the
// destructor returns: a thread still ending then may be cut off by the program's exit, which
// under Wine kills the process after its tests have passed.
TEST_F(Pipeline, DestructionWhileIdleWhileCyclingAndWhileDeliveringDone) {
  const int threads = BaselineProcessThreads();
  ASSERT_GT(threads, 0);
  // Idle, worker suspended: returns at once and leaves no thread behind.
  {
    auto* src = new TMemorySource(&owner, Ramp(100));
    auto* out = new TCollectingOutput(&owner);
    EventLog log;
    log.Attach(*out);
    out->SetInput(src);
    out->Run();
    ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1 && out->Status() == 2; }));
    delete out;
    EXPECT_EQ(CountProcessThreads(), threads);
  }
  // Cycling: returns after the current cycle; the run is not finished.
  {
    auto* src = new TMemorySource(&owner);
    src->Endless = true;
    auto* out = new TCollectingOutput(&owner);
    out->SetInput(src);
    out->Run();
    ASSERT_TRUE(WaitUntil([&] { return out->Cycles > 3; }));
    delete out;
    EXPECT_EQ(CountProcessThreads(), threads);
  }
  // The worker waits for the main thread to run OnDone while the main thread destroys the
  // output: the destructor serves the call instead of deadlocking.
  {
    auto* src = new TMemorySource(&owner, Ramp(100));
    auto* out = new TCollectingOutput(&owner);
    std::atomic<bool> handler_ran{false};
    out->OnDone = [&](TComponent*) { handler_ran = true; };
    out->SetInput(src);
    out->Run();
    // Not serving: the worker finishes the run and blocks in the OnDone delivery.
    while (out->Dones == 0) std::this_thread::yield();
    delete out;
    EXPECT_EQ(CountProcessThreads(), threads);
    EXPECT_TRUE(handler_ran);
  }
  // Never run: the worker that never started is ended too.
  delete new TCollectingOutput(&owner);
  EXPECT_EQ(CountProcessThreads(), threads);
}

TEST_F(Pipeline, RemovingTheInputOfABusyOutputStopsTheRun) {
  EventLog log;
  auto [src, out] = RunEndless(log);
  ASSERT_TRUE(WaitUntil([&] { return out->Cycles > 3; }));
  delete src;
  EXPECT_EQ(out->Input(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return log.Dones() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return out->Status() == 2; }));
}

// A file output that writes the bytes it pulls, for the file-output rules.
namespace {
class TRawFileOut final : public TACSFileOut {
 public:
  using TACSFileOut::TACSFileOut;
  ~TRawFileOut() override { EndWorker(); }
  std::atomic<int> blocks{0};

 protected:
  void Prepare() override {
    if (FileName().empty()) throw EACSException("File name is not assigned.");
    CreateFileStream();
    Input()->Init();
  }
  bool DoOutput(bool Abort) override {
    if (!Active()) return true;
    if (Abort) return false;
    char buf[4096];
    const int32_t n = PullInput(buf, sizeof buf);
    if (n == 0) return false;
    FStream->WriteBuffer(buf, n);
    ++blocks;
    return true;
  }
  void Done() override {
    FStream.reset();
    FlushInput();
  }
};

}  // namespace

TEST_F(Pipeline, FileOutputRewritesItsFileAndTakesANewNameFromTheNextRun) {
  const TTempFolder folder("acs-file");
  const std::string& dir = folder.Path();
  auto* src = new TMemorySource(&owner);
  auto* out = new TRawFileOut(&owner);
  out->SetFileMode(foAppend);
  EXPECT_EQ(out->FileMode(), foRewrite);
  TRunEvents events(*out);
  out->SetInput(src);

  out->Run();  // no file name
  EXPECT_EQ(events.Error(), "File name is not assigned.");

  out->SetFileName(dir + "/missing/a.raw");
  out->Run();
  EXPECT_EQ(events.Error(), CannotCreateMessage(dir + "/missing/a.raw", NoSuchFolderReason()));
  EXPECT_EQ(out->Status(), 2);

  // Two runs on one name: the second replaces the first. A name set during a run counts from
  // the next run on.
  src->Endless = true;
  out->SetFileName(dir + "/a.raw");
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return out->blocks > 20; }));
  out->SetFileName(dir + "/b.raw");
  out->Stop();
  ASSERT_TRUE(WaitUntil([&] { return events.Dones() == 1; }));
  EXPECT_GT(ReadText(dir + "/a.raw").size(), 20u * 4096);
  EXPECT_FALSE(std::filesystem::exists(FsPath(dir + "/b.raw")));

  src->Endless = false;
  out->SetFileName(dir + "/a.raw");
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return events.Dones() == 2; }));
  EXPECT_EQ(ReadText(dir + "/a.raw").size(), 0u);  // the empty source wrote nothing this time
}
