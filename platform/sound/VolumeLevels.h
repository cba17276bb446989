// Device volumes as the wave services carry them, on both systems: one 32-bit value, the left
// level in the low 16 bits and the right level in the high 16 bits, each 0 (silent) to 0xFFFF
// (full). Here are that packing and the mapping of a level onto a mixer control's own range
// (an ALSA element's steps, a Windows mixer control's bounds) and back.
#pragma once

#include <cstdint>

constexpr uint16_t FullVolume = 0xFFFF;

constexpr uint32_t PackVolume(uint16_t Left, uint16_t Right) {
  return uint32_t(Left) | uint32_t(Right) << 16;
}
constexpr uint16_t LeftVolume(uint32_t Volume) {
  return static_cast<uint16_t>(Volume & 0xFFFF);
}
constexpr uint16_t RightVolume(uint32_t Volume) {
  return static_cast<uint16_t>(Volume >> 16);
}
// The level a control with one channel takes for both sides: their mean, rounded up.
constexpr uint16_t MeanVolume(uint32_t Volume) {
  return static_cast<uint16_t>((uint32_t(LeftVolume(Volume)) + RightVolume(Volume) + 1) / 2);
}

// A level onto a control's range Min..Max (Min < Max, a span of at most 2^32 steps) and back,
// rounding to the nearest step; a value outside the range reads as its nearer end. The ends meet
// the ends, and over a range of at least 0xFFFF steps a level written reads back unchanged.
int64_t VolumeToControl(uint16_t Level, int64_t Min, int64_t Max);
uint16_t VolumeFromControl(int64_t Value, int64_t Min, int64_t Max);
