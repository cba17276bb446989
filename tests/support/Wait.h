// Waiting in tests: on a condition, with a generous bound, serving the main thread's
// synchronised calls meanwhile (the test thread is the main thread).
#pragma once

#include <chrono>
#include <functional>

#include "platform/rtl/Synchronize.h"

// Serves synchronised calls until Done() holds or TimeoutMs passes. Returns Done().
inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return Done();
    CheckSynchronize(5);
  }
  return true;
}
