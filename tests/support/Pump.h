// Waiting on a condition while the window system's message loop runs (the real GTK or Win32
// backend, on the main thread), for tests of real windows: see Wait.h for the other waits.
#pragma once

#include <chrono>
#include <functional>

#include "platform/forms/Forms.h"
#include "tests/support/Wait.h"

// Runs the application's message loop (at most 20 ms a turn) until Done() holds or TimeoutMs
// passes; returns Done().
inline bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  return PollUntil(Done, std::chrono::milliseconds(TimeoutMs),
                   [] { Application->HandleMessage(20); });
}
