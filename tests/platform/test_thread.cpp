#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/Wait.h"

namespace {

// Counts its rounds and suspends itself after each, until terminated.
class TRounds : public TThread {
 public:
  explicit TRounds(bool suspended, std::atomic<bool>* released = nullptr)
      : TThread(suspended), released_(released) {}
  ~TRounds() override {
    if (released_ != nullptr) *released_ = true;
  }
  std::atomic<int> rounds{0};
  std::atomic<bool> stay_awake{false};
  int max_rounds = 1000;

 protected:
  void Execute() override {
    while (!Terminated() && rounds < max_rounds) {
      ++rounds;
      SuspendSelf([this] { return stay_awake.load() || Terminated(); });
    }
  }

 private:
  std::atomic<bool>* released_;
};

}  // namespace

TEST(Thread, CreatedSuspendedRunsOnlyAfterResumeAndSuspendsItself) {
  SetMainThread();
  TRounds t(true);
  EXPECT_TRUE(t.Suspended());
  EXPECT_EQ(t.rounds, 0);
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return t.rounds == 1 && t.Suspended(); }));
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return t.rounds == 2 && t.Suspended(); }));
  // Destruction of a suspended thread wakes it and waits for its body.
}

TEST(Thread, StayAwakeConditionKeepsTheThreadRunning) {
  TRounds t(true);
  t.max_rounds = 50;
  t.stay_awake = true;
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(t.rounds, 50);
}

TEST(Thread, NeverStartedThreadIsReleasedWithoutRunning) {
  std::atomic<bool> released{false};
  auto* t = new TRounds(true, &released);
  delete t;
  EXPECT_TRUE(released);
}

// The release is the body's last act, not the thread's: the thread still ends after it, and the
// test waits for that too, since a thread still ending when the program exits may be cut off.
TEST(Thread, FreeOnTerminateReleasesTheObjectWhenTheBodyReturns) {
  const int threads = BaselineProcessThreads();
  ASSERT_GT(threads, 0);
  std::atomic<bool> released{false};
  auto* t = new TRounds(true, &released);
  t->max_rounds = 1;
  t->stay_awake = true;
  t->SetFreeOnTerminate(true);
  t->Resume();
  EXPECT_TRUE(WaitUntil([&] { return released.load(); }));
  EXPECT_TRUE(WaitUntil([&] { return CountProcessThreads() == threads; }));
}

TEST(Synchronize, RunsOnTheMainThreadAndPassesErrorsBack) {
  SetMainThread();
  const auto main_id = std::this_thread::get_id();
  std::atomic<bool> ran_on_main{false}, error_seen{false}, finished{false};
  std::thread worker([&] {
    Synchronize([&] { ran_on_main = std::this_thread::get_id() == main_id; });
    try {
      Synchronize([] { throw Exception("from the handler"); });
    } catch (const Exception& e) {
      error_seen = e.Message() == "from the handler";
    }
    finished = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_TRUE(ran_on_main);
  EXPECT_TRUE(error_seen);
}

TEST(Synchronize, OnTheMainThreadRunsAtOnce) {
  SetMainThread();
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Synchronize, ServeUntilReturnsOnWakeUpAndServesCallsMeanwhile) {
  SetMainThread();
  std::atomic<bool> done{false};
  int served = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) Synchronize([&] { ++served; });
    done = true;
    WakeMainThread();
  });
  ServeSynchronizeUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(served, 3);
}

TEST(Synchronize, SignalIsSeenByAServingMainThreadAndByAnyWaiter) {
  SetMainThread();
  for (int i = 0; i < 200; ++i) {  // the signal races with the waiter's checks
    auto flag = std::make_unique<std::atomic<bool>>(false);
    std::thread worker([&] { SignalMainThread(*flag); });
    ServeSynchronizeUntil([&] { return flag->load(); });
    flag.reset();  // a waiter that has seen the flag may release it at once
    worker.join();

    std::atomic<bool> other{false};
    std::thread waiter([&] { WaitForSignal(other); });
    SignalMainThread(other);
    waiter.join();
  }
}

// The main loop's driver hears of wake-ups through its hook, but holds at most one posted
// wake-up: the ones before it is served add nothing, the first after it posts again, and one
// the hook could not post is tried again at the next wake-up.
TEST(Synchronize, WakeUpsCoalesceIntoOnePostedWakeUp) {
  SetMainThread();
  std::atomic<int> posts{0};
  std::atomic<bool> refuse{false};
  SetWakeMainThreadHook([&] {
    ++posts;
    return !refuse.load();
  });
  EXPECT_EQ(posts, 1);  // for calls queued before the hook was in place
  std::vector<int> ran;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      QueueOnMainThread([&ran, i] { ran.push_back(i); });
      WakeMainThread();
    }
  });
  worker.join();
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(ran.empty());

  ServePostedWake();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  WakeMainThread();
  WakeMainThread();
  EXPECT_EQ(posts, 2);

  ServePostedWake();
  refuse = true;
  WakeMainThread();
  refuse = false;
  WakeMainThread();
  EXPECT_EQ(posts, 4);
  SetWakeMainThreadHook({});
}

// A queued call never runs inside the call that queues it, even on the main thread; it runs
// from the loop in order with the others, and one that raises does not keep the next from
// running.
TEST(Synchronize, QueuedCallsRunFromTheLoopInOrder) {
  SetMainThread();
  std::vector<std::string> ran;
  QueueOnMainThread([&] { ran.push_back("first"); });
  QueueOnMainThread([&] {
    ran.push_back("raises");
    throw Exception("dropped");
  });
  QueueOnMainThread([&] { ran.push_back("last"); });
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(CheckSynchronize(0));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "raises", "last"}));
  EXPECT_FALSE(CheckSynchronize(0));
}
