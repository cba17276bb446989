// Small chain elements for pipeline tests: a memory source, a pass-through converter and an
// output that collects what it pulls.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/ACS_Classes.h"

// Hands out the bytes it was given, at most Chunk bytes a call (0 when exhausted).
class TMemorySource final : public TACSInput {
 public:
  explicit TMemorySource(TComponent* AOwner, std::vector<uint8_t> Data = {}, int Bits = 16,
                         int Channels = 2, int Rate = 44100)
      : TACSInput(AOwner), FData(std::move(Data)), FBits(Bits), FChannels(Channels), FRate(Rate) {}
  ~TMemorySource() override { Destroying(); }

  int32_t GetBitsPerSample() override { return FBits; }
  int32_t GetChannels() override { return FChannels; }
  int32_t GetSampleRate() override { return FRate; }
  int32_t GetData(void* Buffer, int32_t BufferSize) override {
    if (!Busy()) throw EACSException("The Stream is not opened");
    if (FailAt >= 0 && FPosition >= FailAt) {
      if (FailWithStdError) throw std::runtime_error("source broke");
      throw EACSException("source failed");
    }
    if (Endless) {
      std::memset(Buffer, 0, static_cast<size_t>(std::min(BufferSize, Chunk)));
      FPosition += std::min(BufferSize, Chunk);
      return std::min(BufferSize, Chunk);
    }
    const int32_t left = static_cast<int32_t>(FData.size()) - FPosition;
    const int32_t n = std::min({BufferSize, Chunk, left});
    if (n <= 0) return 0;
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  void Init() override {
    if (FailInit) throw EACSException("init failed");
    FBusy = true;
    FPosition = 0;
    FSize = Endless ? -1 : static_cast<int32_t>(FData.size());
    ++Inits;
  }
  void Flush() override {
    FBusy = false;
    ++Flushes;
  }
  void SetSizeForTest(int32_t Position, int32_t Size) {
    FPosition = Position;
    FSize = Size;
  }

  int32_t Chunk = 16384;
  bool Endless = false;  // serve silence forever
  bool FailInit = false;
  int32_t FailAt = -1;            // raise once Position reaches this
  bool FailWithStdError = false;  // ... a std::runtime_error rather than an EACSException
  std::atomic<int> Inits{0};
  std::atomic<int> Flushes{0};

 private:
  std::vector<uint8_t> FData;
  int FBits, FChannels, FRate;
};

// Passes blocks through unchanged, adding 1 to every byte when Increment is set.
class TPassConverter final : public TACSConverter {
 public:
  using TACSConverter::TACSConverter;
  ~TPassConverter() override { Destroying(); }

  int32_t GetBitsPerSample() override { return Input()->GetBitsPerSample(); }
  int32_t GetChannels() override { return Input()->GetChannels(); }
  int32_t GetSampleRate() override { return Input()->GetSampleRate(); }
  int32_t GetData(void* Buffer, int32_t BufferSize) override {
    const int32_t n = PullInput(Buffer, BufferSize).Count;
    if (Increment)
      for (int32_t i = 0; i < n; ++i) static_cast<uint8_t*>(Buffer)[i]++;
    return n;
  }
  void Init() override {
    FBusy = true;
    Input()->Init();
    FSize = Input()->Size();
    FPosition = 0;
  }
  void Flush() override {
    if (TACSInput* in = Input()) in->Flush();
    FBusy = false;
  }
  bool Increment = false;
};

// Pulls blocks of BlockSize bytes and keeps them. Records the threads its steps run on.
class TCollectingOutput final : public TACSOutput {
 public:
  using TACSOutput::TACSOutput;
  ~TCollectingOutput() override { EndWorker(); }

  std::vector<uint8_t> Collected() {
    std::lock_guard lock(FMutex);
    return FCollected;
  }

  int32_t BlockSize = 16384;
  bool FailPrepare = false;
  std::atomic<int> Prepares{0}, Dones{0}, Cycles{0};
  std::atomic<std::thread::id> DoneThread{};
  std::function<void()> OnCycle;  // called on the worker at the start of each DoOutput

 protected:
  void Prepare() override {
    if (FailPrepare) throw EACSException("prepare failed");
    Input()->Init();
    ++Prepares;
  }
  bool DoOutput(bool Abort) override {
    ++Cycles;
    if (OnCycle) OnCycle();
    if (!Active()) return true;
    if (Abort) return false;
    std::vector<uint8_t> block(static_cast<size_t>(BlockSize));
    const int32_t n = PullInput(block.data(), BlockSize);
    if (n == 0) return false;
    std::lock_guard lock(FMutex);
    FCollected.insert(FCollected.end(), block.begin(), block.begin() + n);
    return true;
  }
  void Done() override {
    DoneThread = std::this_thread::get_id();
    FlushInput();
    ++Dones;
  }

 private:
  std::mutex FMutex;
  std::vector<uint8_t> FCollected;
};

inline std::vector<uint8_t> Ramp(size_t Count) {
  std::vector<uint8_t> v(Count);
  for (size_t i = 0; i < Count; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}
