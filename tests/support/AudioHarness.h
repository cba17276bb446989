// The chain harness of the pipeline tests and benchmarks: a memory source, a pass-through
// converter (which can hold the worker inside a pull), an output that collects what it pulls, and
// TRunEvents, which records what an output's run reports (OnDone, OnThreadException).
//
// Waits: TPassConverter::WaitUntilHolding waits at most 10 s; TRunEvents::WaitForEnd serves the
// main thread's synchronised calls (the waiting thread is the main thread) up to its bound.
// No GoogleTest here: programs that are not tests (lame_probe, lame_spy_run) use it too.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/ACS_Classes.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/Wait.h"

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
    const int64_t left = static_cast<int64_t>(FData.size()) - FPosition;
    const auto n = static_cast<int32_t>(std::min<int64_t>({BufferSize, Chunk, left}));
    if (n <= 0) return 0;
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  void Init() override {
    if (FailInit) throw EACSException("init failed");
    FBusy = true;
    FPosition = 0;
    FSize = Endless ? -1 : static_cast<int64_t>(FData.size());
    ++Inits;
  }
  void Flush() override {
    FBusy = false;
    ++Flushes;
  }
  void SetSizeForTest(int64_t Position, int64_t Size) {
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

// Passes blocks through unchanged, adding 1 to every byte when Increment is set. A pull after
// HoldNextPull keeps the worker once it has taken its block from the input, until Release: busy,
// as a slow encoder keeps it, not waiting for the device.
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
    std::unique_lock hold(FHoldLock);
    if (FHoldNext) {
      FHoldNext = false;
      FHolding = true;
      FHoldChanged.notify_all();
      FHoldChanged.wait(hold, [this] { return !FHolding; });
    }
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

  void HoldNextPull() {
    std::lock_guard hold(FHoldLock);
    FHoldNext = true;
  }
  // Waits (at most 10 s) until a pull holds the worker; false when none came.
  bool WaitUntilHolding() {
    std::unique_lock hold(FHoldLock);
    return FHoldChanged.wait_for(hold, std::chrono::seconds(10), [this] { return FHolding; });
  }
  void Release() {
    std::lock_guard hold(FHoldLock);
    FHolding = false;
    FHoldChanged.notify_all();
  }

 private:
  std::mutex FHoldLock;
  std::condition_variable FHoldChanged;
  bool FHoldNext = false, FHolding = false;  // guarded by FHoldLock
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

// What an output's runs report, written on whichever thread reports it. Attaching takes over the
// output's OnDone and OnThreadException; what they record is shared with the handlers, so an
// output may outlive this (later events are recorded where nobody reads them).
class TRunEvents {
 public:
  TRunEvents() = default;
  explicit TRunEvents(TACSOutput& Output) { Attach(Output); }
  TRunEvents(const TRunEvents&) = delete;
  TRunEvents& operator=(const TRunEvents&) = delete;

  void Attach(TACSOutput& Output) {
    Output.OnDone = [state = FState, &Output](TComponent* Sender) {
      if (Sender != &Output) state->ForeignSender = true;
      if (!IsMainThread()) state->DoneOnMain = false;
      std::function<void()> atDone;
      {
        std::lock_guard lock(state->Lock);
        atDone = state->AtDone;
      }
      if (atDone) atDone();
      ++state->Dones;
    };
    Output.OnThreadException = [state = FState](TComponent* Sender, const Exception& E) {
      {
        std::lock_guard lock(state->Lock);
        state->Error = E.Message();
        state->ErrorSender = Sender;
      }
      state->ErrorOnMain = IsMainThread();
      ++state->Errors;
      WakeMainThread();  // a main thread in ServeSynchronizeUntil sees the end at once
    };
  }

  int Dones() const { return FState->Dones; }
  int Errors() const { return FState->Errors; }
  bool Ended() const { return Dones() > 0 || Errors() > 0; }
  // The last error's message; empty while there was none.
  std::string Error() const {
    std::lock_guard lock(FState->Lock);
    return FState->Error;
  }
  TComponent* ErrorSender() const {
    std::lock_guard lock(FState->Lock);
    return FState->ErrorSender;
  }
  bool DoneOnMain() const { return FState->DoneOnMain; }    // every OnDone came on the main thread
  bool ErrorOnMain() const { return FState->ErrorOnMain; }  // the last error came on it
  bool ForeignSender() const { return FState->ForeignSender; }  // an OnDone named another sender
  // Called at each OnDone, on the main thread, before it is counted.
  void SetAtDone(std::function<void()> Call) {
    std::lock_guard lock(FState->Lock);
    FState->AtDone = std::move(Call);
  }

  // Serves synchronised calls until a run has ended (OnDone, or an error) or TimeoutMs passes.
  bool WaitForEnd(int TimeoutMs = 20000) {
    return WaitUntil([this] { return Ended(); }, TimeoutMs);
  }

 private:
  struct TState {
    std::atomic<int> Dones{0}, Errors{0};
    std::atomic<bool> DoneOnMain{true}, ErrorOnMain{false}, ForeignSender{false};
    mutable std::mutex Lock;
    std::string Error;                  // guarded by Lock
    TComponent* ErrorSender = nullptr;  // guarded by Lock
    std::function<void()> AtDone;       // guarded by Lock
  };
  std::shared_ptr<TState> FState = std::make_shared<TState>();
};

inline std::vector<uint8_t> Ramp(size_t Count) {
  std::vector<uint8_t> v(Count);
  for (size_t i = 0; i < Count; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}
