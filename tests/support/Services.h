// What tests need from outside the process: the test display (and, for the programs they start,
// the sound server). Under CI (CI set and neither empty nor "false"; .ci/run sets it) a test that
// cannot get what it needs fails; elsewhere it skips and says why.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

inline bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// In a test or its SetUp: when Available is false, fails under CI and skips elsewhere, with Why.
#define REQUIRE_SERVICE(Available, Why)                           \
  do {                                                            \
    if (!(Available)) {                                           \
      if (InCI()) FAIL() << Why << " (a test under CI needs it)"; \
      GTEST_SKIP() << Why;                                        \
    }                                                             \
  } while (false)

inline const char* const NoDisplayReason =
    "No display (DISPLAY is not set): run under scripts/with-test-services";
