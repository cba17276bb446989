// The mapping between the 16-bit volume levels and a mixer element's range (Mixer.h), over
// ranges as small as a card's few steps and as wide as a sound server's.
#include <gtest/gtest.h>

#include <climits>

#include "platform/sound/linux/Mixer.h"

using sound_impl::FromElement;
using sound_impl::ToElement;

namespace {

struct TRange {
  long Min, Max;
};

constexpr TRange Ranges[] = {{0, 1},      {0, 31},      {0, 100},       {-6400, 0},
                             {0, 0xFFFF}, {0, 0x10000}, {0, 1'000'000}, {INT_MIN, INT_MAX}};

TEST(MixerLevels, TheEndsMeetAndTheLevelsClimbWithinTheRange) {
  for (const TRange& r : Ranges) {
    SCOPED_TRACE(testing::Message() << r.Min << ".." << r.Max);
    EXPECT_EQ(ToElement(0, r.Min, r.Max), r.Min);
    EXPECT_EQ(ToElement(0xFFFF, r.Min, r.Max), r.Max);
    EXPECT_EQ(FromElement(r.Min, r.Min, r.Max), 0);
    EXPECT_EQ(FromElement(r.Max, r.Min, r.Max), 0xFFFF);
    long last = r.Min;
    for (unsigned level = 0; level <= 0xFFFF; ++level) {
      const long value = ToElement(WORD(level), r.Min, r.Max);
      ASSERT_GE(value, last) << level;
      ASSERT_LE(value, r.Max) << level;
      last = value;
    }
  }
}

TEST(MixerLevels, AValueOutsideTheRangeReadsAsItsNearerEnd) {
  EXPECT_EQ(FromElement(-1, 0, 31), 0);
  EXPECT_EQ(FromElement(LONG_MIN, 0, 31), 0);
  EXPECT_EQ(FromElement(32, 0, 31), 0xFFFF);
  EXPECT_EQ(FromElement(100, -6400, 0), 0xFFFF);
}

TEST(MixerLevels, WhatIsWrittenReadsBackUnchanged) {
  for (const TRange& r : Ranges) {
    SCOPED_TRACE(testing::Message() << r.Min << ".." << r.Max);
    const long long span = static_cast<long long>(r.Max) - r.Min;
    // A range of at least 0xFFFF steps keeps every level.
    if (span >= 0xFFFF) {
      for (unsigned level = 0; level <= 0xFFFF; ++level)
        ASSERT_EQ(FromElement(ToElement(WORD(level), r.Min, r.Max), r.Min, r.Max), level);
    }
    // A narrower one keeps every step of its own.
    if (span <= 0xFFFF) {
      for (long value = r.Min; value <= r.Max; ++value)
        ASSERT_EQ(ToElement(FromElement(value, r.Min, r.Max), r.Min, r.Max), value);
    }
  }
}

}  // namespace
