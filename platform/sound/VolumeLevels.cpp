// Device volume levels onto a mixer control's range and back.
#include "platform/sound/VolumeLevels.h"

#include <algorithm>

int64_t VolumeToControl(uint16_t Level, int64_t Min, int64_t Max) {
  const int64_t span = Max - Min;
  return Min + (int64_t(Level) * span + FullVolume / 2) / FullVolume;
}

uint16_t VolumeFromControl(int64_t Value, int64_t Min, int64_t Max) {
  const int64_t span = Max - Min;
  const int64_t above = std::clamp(Value, Min, Max) - Min;
  return static_cast<uint16_t>((above * FullVolume + span / 2) / span);
}
