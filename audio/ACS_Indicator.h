// The sound indicator: a pass-through converter that measures a 32-band spectrum of the sound
// that passes through it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "audio/ACS_Classes.h"
#include "platform/rtl/SyncObjs.h"

// Guards the band sums between the measuring worker and the reader on the main thread. The
// measuring side only tries it (a pull finding it taken goes unmeasured, so the worker never
// waits for the user interface); the reader waits for it, at most for the measuring of one pull.
using TValuesLock = TFlagLock;

// Hands every byte it pulls from its Input on unchanged and, on the way, adds the spectrum of the
// pull to 32 band sums, which GetValues reads and resets.
//
// Measuring: the pull is cut into blocks of 64 frames (bytes after the last whole block are not
// measured; a pull of fewer than 64 frames leaves the sums alone). A block's samples are the
// mono samples, or the mean of left and right, as unsigned bytes (8 bits) or signed 16-bit
// values (any other width); 8-bit samples are not centred, so 8-bit silence reads as a steady
// 128. The block is weighted by the first 64 entries of a symmetric 1024-point Hann window and
// transformed (forward, scaled by 1/64); band k (frequency k * rate / 64, k = 0 .. 31) gains
// max(0, log10 |X[k]|). After the pull every sum is divided by the pull's block count, so
// between two readings the latest pull weighs most and earlier ones weigh as one block.
//
// Threads: Init on the thread that starts the output at the end of the chain; GetData and Flush
// on that output's worker; GetValues on any other thread (the main window's timer).
class TSoundIndicator : public TACSConverter {
 public:
  static constexpr int32_t BandCount = 32;

  explicit TSoundIndicator(TComponent* AOwner);
  ~TSoundIndicator() override;

  // The input's format. Raise EACSException "Input is not assigned." without an input.
  int32_t GetBitsPerSample() override;
  int32_t GetChannels() override;
  int32_t GetSampleRate() override;
  // Pulls from Input under the input lock into Buffer and returns the count unchanged; the bytes
  // are only read. Raises EACSException "The Stream is not opened" while not running; returns 0
  // when Input was removed during the run.
  int32_t GetData(void* Buffer, int32_t BufferSize) override;
  // Raises EACSException "Input is not assigned." before changing anything. Otherwise marks the
  // indicator busy, starts the input (an error there leaves the indicator busy), copies its Size
  // and empties the band sums.
  void Init() override;
  // Flushes the input and clears the busy flag. The sums keep their values until the next Init or
  // GetValues.
  void Flush() override;

  // Writes the 32 band levels (20 x the band sums: decibels relative to a magnitude of 1 sample
  // unit, never below 0) and resets the sums. Waits while a pull is being measured.
  void GetValues(std::span<double, BandCount> Values);

 protected:
  TValuesLock FValuesLock;

 private:
  // Adds the spectrum of the whole 64-frame blocks in Bytes to the sums; values lock held.
  void Measure(const uint8_t* Bytes, int32_t Count, int32_t Bits, int32_t Channels);

  std::array<double, 1024> FWindow;           // filled by the constructor, then read-only
  std::array<double, BandCount> FBandSums{};  // guarded by FValuesLock
};
