// Waiting in tests and benchmarks: on a condition, checked again and again until it holds or a
// generous bound passes, never a sleep that stands for a condition. One loop, three ways to spend
// the time between checks:
//   WaitUntil  serves the main thread's synchronised calls (the waiting thread is the main
//              thread, SetMainThread), 5 ms at most between checks;
//   WaitFor    only sleeps, 20 ms between checks (waits on other processes and on files);
//   PumpUntil  (Pump.h) runs the window system's message loop, 20 ms at most between checks.
// Each returns Done() as it is at the end: true when the condition came in time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/rtl/Synchronize.h"

// Checks Done, and calls Between while it does not hold, until Timeout has passed.
inline bool PollUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout,
                      const std::function<void()>& Between) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return Done();
    Between();
  }
  return true;
}

// Serves synchronised calls until Done() holds or TimeoutMs passes.
inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  return PollUntil(Done, std::chrono::milliseconds(TimeoutMs), [] { CheckSynchronize(5); });
}

// Sleeps until Done() holds or Timeout passes.
inline bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
  return PollUntil(Done, Timeout,
                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
}
