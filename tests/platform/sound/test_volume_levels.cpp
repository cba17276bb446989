// The device volumes' packing and their levels on a mixer control's range (VolumeLevels.h), over
// ranges as small as a card's few steps and as wide as a sound server's or a Windows mixer's.
#include "platform/sound/VolumeLevels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

struct TRange {
  int64_t Min, Max;
};

constexpr TRange Ranges[] = {
    {0, 1},       {0, 31},        {0, 100},           {-6400, 0},      {0, 0xFFFF},
    {0, 0x10000}, {0, 1'000'000}, {INT_MIN, INT_MAX}, {0, UINT32_MAX}, {100, 0xFFFF + 100}};

TEST(VolumeLevels, TheEndsMeetAndTheLevelsClimbWithinTheRange) {
  for (const TRange& r : Ranges) {
    SCOPED_TRACE(testing::Message() << r.Min << ".." << r.Max);
    EXPECT_EQ(VolumeToControl(0, r.Min, r.Max), r.Min);
    EXPECT_EQ(VolumeToControl(FullVolume, r.Min, r.Max), r.Max);
    EXPECT_EQ(VolumeFromControl(r.Min, r.Min, r.Max), 0);
    EXPECT_EQ(VolumeFromControl(r.Max, r.Min, r.Max), FullVolume);
    int64_t last = r.Min;
    for (unsigned level = 0; level <= FullVolume; ++level) {
      const int64_t value = VolumeToControl(uint16_t(level), r.Min, r.Max);
      ASSERT_GE(value, last) << level;
      ASSERT_LE(value, r.Max) << level;
      last = value;
    }
  }
}

TEST(VolumeLevels, AValueOutsideTheRangeReadsAsItsNearerEnd) {
  EXPECT_EQ(VolumeFromControl(-1, 0, 31), 0);
  EXPECT_EQ(VolumeFromControl(LONG_MIN, 0, 31), 0);
  EXPECT_EQ(VolumeFromControl(LONG_MIN, INT_MAX - 1, INT_MAX), 0);
  EXPECT_EQ(VolumeFromControl(32, 0, 31), FullVolume);
  EXPECT_EQ(VolumeFromControl(100, -6400, 0), FullVolume);
  EXPECT_EQ(VolumeFromControl(LONG_MAX, INT_MIN, INT_MIN + 1), FullVolume);
}

TEST(VolumeLevels, WhatIsWrittenReadsBackUnchanged) {
  for (const TRange& r : Ranges) {
    SCOPED_TRACE(testing::Message() << r.Min << ".." << r.Max);
    const int64_t span = r.Max - r.Min;
    // A range of at least 0xFFFF steps keeps every level.
    if (span >= FullVolume) {
      for (unsigned level = 0; level <= FullVolume; ++level)
        ASSERT_EQ(VolumeFromControl(VolumeToControl(uint16_t(level), r.Min, r.Max), r.Min, r.Max),
                  level);
    }
    // A narrower one keeps every step of its own.
    if (span <= FullVolume) {
      for (int64_t value = r.Min; value <= r.Max; ++value)
        ASSERT_EQ(VolumeToControl(VolumeFromControl(value, r.Min, r.Max), r.Min, r.Max), value);
    }
  }
}

// The left level in the low half, the right in the high half; a one-channel control takes the
// mean, which stays within the two and does not overflow at full volume.
TEST(VolumeLevels, PackingKeepsTheSidesApartAndTheMeanBetweenThem) {
  struct TCase {
    uint16_t Left, Right, Mean;
  };
  const TCase cases[] = {{0, 0, 0},
                         {0x1234, 0xABCD, 0x5F01},
                         {0, FullVolume, 0x8000},
                         {FullVolume, 0, 0x8000},
                         {1, 2, 2},
                         {FullVolume, FullVolume, FullVolume}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Left << "/" << c.Right);
    const uint32_t packed = PackVolume(c.Left, c.Right);
    EXPECT_EQ(packed & 0xFFFF, c.Left);
    EXPECT_EQ(packed >> 16, c.Right);
    EXPECT_EQ(LeftVolume(packed), c.Left);
    EXPECT_EQ(RightVolume(packed), c.Right);
    EXPECT_EQ(MeanVolume(packed), c.Mean);
  }
}

}  // namespace
