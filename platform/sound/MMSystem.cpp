#include "platform/sound/MMSystem.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace sound_impl {

struct TPcmCloser {
  void operator()(snd_pcm_t* Pcm) const { snd_pcm_close(Pcm); }
};
using TPcm = std::unique_ptr<snd_pcm_t, TPcmCloser>;

struct TCtlCloser {
  void operator()(snd_ctl_t* Ctl) const { snd_ctl_close(Ctl); }
};
using TCtl = std::unique_ptr<snd_ctl_t, TCtlCloser>;

enum TDirection { dirOutput = 0, dirInput = 1 };

snd_pcm_stream_t StreamOf(TDirection Direction) {
  return Direction == dirInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

const char* DirectionName(TDirection Direction) {
  return Direction == dirInput ? "input" : "output";
}

// How much sound ALSA buffers for us. Capture gets more room, so that a slow reader overruns
// late; playback less, as it adds to the delay between a block's hand-over and its sound.
constexpr unsigned CaptureLatencyUs = 200000;
constexpr unsigned PlaybackLatencyUs = 100000;
// The longest a device thread waits before it looks at the PCM again, and the shortest: some
// plugins (the PulseAudio one among them) wake a poll for every few frames that arrive, so the
// thread sleeps for the time the sound it waits for takes instead.
constexpr int PcmWaitMs = 100;
constexpr int PcmMinWaitMs = 2;
// How long Reset and Close wait for a device thread that is stuck in the PCM (a sound server
// that stopped answering) before the caller does the thread's part itself.
constexpr int StuckDeviceMs = 150;

// Our messages name the device and the reason; ALSA's own printing to stderr would only repeat
// them, or report what a probe was meant to find out.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

struct TDeviceList {
  std::vector<std::string> Names;
  std::string DefaultFailure;  // why "default" is missing from Names
};

TDeviceList Enumerate(TDirection Direction) {
  TDeviceList list;
  snd_pcm_t* pcm = nullptr;
  const int err = snd_pcm_open(&pcm, "default", StreamOf(Direction), SND_PCM_NONBLOCK);
  if (err == 0) {
    snd_pcm_close(pcm);
    list.Names.push_back("default");
  } else {
    list.DefaultFailure = snd_strerror(err);
  }
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* raw = nullptr;
    if (snd_ctl_open(&raw, Format("hw:%d", card).c_str(), 0) < 0) continue;
    TCtl ctl(raw);
    snd_pcm_info_t* info;
    snd_pcm_info_alloca(&info);
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, StreamOf(Direction));
      if (snd_ctl_pcm_info(ctl.get(), info) == 0)
        list.Names.push_back(Format("plughw:%d,%d", card, device));
    }
  }
  return list;
}

// Taken once, at the first call that needs them: output first, then input.
const TDeviceList& Devices(TDirection Direction) {
  static const std::vector<TDeviceList> lists = [] {
    snd_lib_error_set_handler(QuietAlsaErrors);
    std::vector<TDeviceList> l;
    l.push_back(Enumerate(dirOutput));
    l.push_back(Enumerate(dirInput));
    return l;
  }();
  return lists[Direction];
}

thread_local std::string LastOpenError;

int WaitMsFor(snd_pcm_uframes_t Frames, unsigned Rate) {
  const uint64_t ms = (uint64_t(Frames) * 1000 + Rate - 1) / Rate;
  return static_cast<int>(std::clamp<uint64_t>(ms, PcmMinWaitMs, PcmWaitMs));
}

// What both directions share: the PCM, the queue of headers the device holds, the thread that
// serves them and the requests the callers make of it.
//
// The device thread touches a queued header only while it holds FLock: it reads and writes the
// PCM through a buffer of its own. So when the thread is stuck in a PCM call that waits for a
// sound server that no longer answers, Reset can take the headers back itself. A reset is
// counted in FEpoch; the thread sees a new epoch at its next look at the queue and drops the
// work in hand. Close leaves a stuck thread behind: it makes no more callbacks, and closes the
// PCM and releases the device itself once its call returns.
//
// Locks: FCallbackLock (held for each callback), then FLock; the callback takes no lock of ours.
class TWaveDevice {
 public:
  TWaveDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback, DWORD_PTR Instance,
              UINT OpenMessage, UINT CloseMessage)
      : FPcm(std::move(Pcm)),
        FFrameBytes(Format.nBlockAlign),
        FRate(Format.nSamplesPerSec),
        FChunkFrames(PeriodFrames(FPcm.get())),
        FBufferFrames(BufferFrames(FPcm.get())),
        FScratch(FChunkFrames * FFrameBytes),
        FCallback(Callback),
        FInstance(Instance),
        FOpenMessage(OpenMessage),
        FCloseMessage(CloseMessage) {}
  TWaveDevice(const TWaveDevice&) = delete;
  TWaveDevice& operator=(const TWaveDevice&) = delete;
  virtual ~TWaveDevice() = default;  // after Close

  void Start(const char* ThreadName) {
    FThread = std::thread([this] { Body(); });
    pthread_setname_np(FThread.native_handle(), ThreadName);
  }

  MMRESULT Queue(WAVEHDR* Header, UINT Size) {
    if (Header == nullptr || Size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(Header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (Header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (Header->lpData == nullptr && Header->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
    Header->dwFlags = (Header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    Header->dwBytesRecorded = 0;
    std::lock_guard lock(FLock);
    FQueue.push_back(Header);
    if (FWantsHeaders) FWake.notify_all();
    return MMSYSERR_NOERROR;
  }

  // Has the device thread hand back everything queued, and waits until it has. A thread stuck
  // in the PCM is waited for StuckDeviceMs at most; then the caller hands the headers back.
  // Returns whether the thread served the reset (or had nothing to hand back).
  bool Reset() {
    std::unique_lock lock(FLock);
    const uint64_t epoch = ++FEpoch;
    OnResetRequest();
    FWake.notify_all();
    // With nothing queued there is nothing to wait for: the thread stops the PCM when it sees
    // the new epoch.
    if (FQueue.empty() && FHandingBack == 0) {
      FServedEpoch = epoch;
      return true;
    }
    const bool served = FChanged.wait_for(lock, std::chrono::milliseconds(StuckDeviceMs),
                                          [&] { return FServedEpoch >= epoch; });
    std::deque<WAVEHDR*> left;
    if (!served) {
      left.swap(FQueue);
      FServedEpoch = epoch;
    }
    // A batch that the thread took off the queue before is handed back first.
    FChanged.wait(lock, [&] { return FHandingBack == 0; });
    lock.unlock();
    HandBack(left);
    return served;
  }

  // Ends the device thread. True when it has ended and the caller releases the device; false
  // when the thread is stuck and releases the device itself once it gets free.
  bool Close() {
    const bool responsive = Reset();
    std::unique_lock lock(FLock);
    FClosing = true;
    FWake.notify_all();
    if (responsive &&
        FChanged.wait_for(lock, std::chrono::milliseconds(StuckDeviceMs), [&] { return FEnded; })) {
      lock.unlock();
      FThread.join();
      return true;
    }
    {
      // Waits for a callback in progress; none comes after this.
      std::lock_guard callbacks(FCallbackLock);
      FOrphaned = true;
    }
    FThread.detach();
    return false;
  }

  std::string Failure() {
    std::lock_guard lock(FLock);
    return FFailure;
  }
  uint32_t Xruns() const { return FXruns.load(); }

 protected:
  // The device thread's work between open and close; returns when FClosing is set.
  virtual void Serve() = 0;
  // FLock held, on the thread that calls Reset.
  virtual void OnResetRequest() {}
  // FLock held, on the device thread, when it serves a reset: forget the work in hand.
  virtual void OnReset() {}

  void Body() {
    Send(FOpenMessage, nullptr);
    Serve();
    std::deque<WAVEHDR*> left;
    {
      std::lock_guard lock(FLock);
      left.swap(FQueue);
    }
    HandBack(left);
    Send(FCloseMessage, nullptr);
    snd_pcm_drop(FPcm.get());
    FPcm.reset();
    bool orphaned;
    {
      std::lock_guard lock(FLock);
      FEnded = true;
      FChanged.notify_all();
      orphaned = FOrphaned;
    }
    if (orphaned) delete this;
  }

  // FLock held. Serves a reset asked for since the thread last looked: hands back what is
  // queued (unless the caller of Reset did), then stops the PCM. The caller of Reset waits only for
  // the hand-back: stopping a PCM whose server has stopped answering may take for ever.
  bool ServeReset(std::unique_lock<std::mutex>& Lock) {
    if (FSeenEpoch == FEpoch) return false;
    FSeenEpoch = FEpoch;
    OnReset();
    // Unless the caller of Reset has handed back already: what was queued since stays.
    if (FServedEpoch < FSeenEpoch) {
      std::deque<WAVEHDR*> all;
      all.swap(FQueue);
      HandBackLocked(Lock, all);
      FServedEpoch = std::max(FServedEpoch, FSeenEpoch);
      FChanged.notify_all();
    }
    Lock.unlock();
    snd_pcm_drop(FPcm.get());
    snd_pcm_prepare(FPcm.get());
    Lock.lock();
    return true;
  }

  // FLock held. Waits for a header to be queued (or a start, reset or close).
  void WaitForHeaders(std::unique_lock<std::mutex>& Lock) {
    FWantsHeaders = true;
    FWake.wait(Lock);
  }

  // FLock held; Headers are off the queue. Hands them back with FLock released meanwhile.
  template <class TList>
  void HandBackLocked(std::unique_lock<std::mutex>& Lock, const TList& Headers) {
    if (Headers.empty()) return;
    ++FHandingBack;
    Lock.unlock();
    HandBack(Headers);
    Lock.lock();
    --FHandingBack;
    FChanged.notify_all();
  }

  template <class TList>
  void HandBack(const TList& Headers) {
    for (WAVEHDR* h : Headers) {
      h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      Send(DoneMessage(), h);
    }
  }
  virtual UINT DoneMessage() const = 0;

  void Send(UINT Message, WAVEHDR* Header) {
    std::lock_guard callbacks(FCallbackLock);
    if (FCallback != nullptr && !FOrphaned)
      FCallback(this, Message, FInstance, reinterpret_cast<DWORD_PTR>(Header), 0);
  }

  // An error from the PCM: overruns, underruns and suspends are recovered and counted; anything
  // else ends the device's work.
  void Recover(int Error) {
    if (Error == -EPIPE || Error == -ESTRPIPE) ++FXruns;
    if (snd_pcm_recover(FPcm.get(), Error, 1) == 0) return;
    std::lock_guard lock(FLock);
    if (FFailure.empty()) FFailure = snd_strerror(Error);
  }

  // At most one period per read or write: ALSA's file plugin mixes up its input file beyond
  // that. It is also the least a thread waits for.
  static snd_pcm_uframes_t PeriodFrames(snd_pcm_t* Pcm) {
    snd_pcm_uframes_t buffer = 0, period = 0;
    return snd_pcm_get_params(Pcm, &buffer, &period) == 0 && period > 0 ? period : 1024;
  }

  static snd_pcm_uframes_t BufferFrames(snd_pcm_t* Pcm) {
    snd_pcm_uframes_t buffer = 0, period = 0;
    return snd_pcm_get_params(Pcm, &buffer, &period) == 0 && buffer > 0 ? buffer : 4096;
  }

  int WaitMs(snd_pcm_uframes_t Frames) const { return WaitMsFor(Frames, FRate); }

  TPcm FPcm;  // used by the device thread only, between Start and the end of Body
  const unsigned FFrameBytes;
  const unsigned FRate;
  const snd_pcm_uframes_t FChunkFrames;
  const snd_pcm_uframes_t FBufferFrames;
  std::vector<char> FScratch;  // device thread only: one chunk of sound on its way
  const TWaveCallback FCallback;
  const DWORD_PTR FInstance;
  const UINT FOpenMessage, FCloseMessage;

  std::mutex FCallbackLock;
  bool FOrphaned = false;  // guarded by FCallbackLock and FLock: Close gave up on the thread
  std::mutex FLock;
  std::condition_variable FWake;     // the device thread's: queue, start, reset, close
  std::condition_variable FChanged;  // the callers': resets served, hand-backs done, the end
  std::deque<WAVEHDR*> FQueue;       // guarded by FLock; headers the device holds, in order
  bool FClosing = false;             // guarded by FLock
  // Guarded by FLock: whether a queued header wakes the thread. Not while it waits for sound to
  // come or room to write, which a new header does not change.
  bool FWantsHeaders = true;
  bool FEnded = false;        // guarded by FLock
  uint64_t FEpoch = 0;        // guarded by FLock; resets asked for
  uint64_t FServedEpoch = 0;  // guarded by FLock; resets the thread has handed back for
  int FHandingBack = 0;       // guarded by FLock; batches off the queue, not yet back
  std::string FFailure;       // guarded by FLock
  std::atomic<uint32_t> FXruns{0};
  uint64_t FSeenEpoch = 0;  // device thread only
  std::thread FThread;
};

}  // namespace sound_impl

using namespace sound_impl;

// Records into the header at the front of the queue until it is full, then hands it back.
struct TWaveInDevice final : TWaveDevice {
  TWaveInDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback, DWORD_PTR Instance)
      : TWaveDevice(std::move(Pcm), Format, Callback, Instance, WIM_OPEN, WIM_CLOSE) {}

  void SetStarted() {
    std::lock_guard lock(FLock);
    FStarted = true;
    FWake.notify_all();
  }

 protected:
  UINT DoneMessage() const override { return WIM_DATA; }
  void OnResetRequest() override { FStarted = false; }
  void OnReset() override {
    FStarvedSince.reset();
    FRunning = false;
  }

  void Serve() override {
    std::unique_lock lock(FLock);
    while (!FClosing) {
      if (ServeReset(lock)) continue;
      if (!FFailure.empty() && !FQueue.empty()) {
        std::deque<WAVEHDR*> all;
        all.swap(FQueue);
        HandBackLocked(lock, all);
        continue;
      }
      if (!FStarted || FQueue.empty() || !FFailure.empty()) {
        if (FRunning && FStarted && FFailure.empty() && !FStarvedSince)
          FStarvedSince = Clock::now();
        WaitForHeaders(lock);
        continue;
      }
      if (FStarvedSince) {
        const bool overran = Clock::now() - *FStarvedSince > BufferTime();
        FStarvedSince.reset();
        if (overran) {
          // Longer without a buffer than the PCM holds: a sound card has overrun by now, and a
          // sound server has piled up stale sound. Either way the recording goes on from the
          // present, and the gap counts as an overrun.
          ++FXruns;
          FRunning = false;
          lock.unlock();
          snd_pcm_drop(FPcm.get());
          snd_pcm_prepare(FPcm.get());
          lock.lock();
          continue;
        }
      }
      WAVEHDR* header = FQueue.front();
      const snd_pcm_uframes_t room =
          (header->dwBufferLength - header->dwBytesRecorded) / FFrameBytes;
      if (room == 0) {
        FQueue.pop_front();
        HandBackLocked(lock, std::vector<WAVEHDR*>{header});
        continue;
      }
      const uint64_t epoch = FEpoch;
      lock.unlock();
      const TRead read = Read(std::min(room, FChunkFrames), std::min(room, FBufferFrames / 2));
      lock.lock();
      if (read.Frames > 0 && epoch == FEpoch) {
        const size_t bytes = read.Frames * FFrameBytes;
        std::memcpy(header->lpData + header->dwBytesRecorded, FScratch.data(), bytes);
        header->dwBytesRecorded += static_cast<DWORD>(bytes);
        if (read.Frames >= room) {
          FQueue.pop_front();
          HandBackLocked(lock, std::vector<WAVEHDR*>{header});
        }
      } else if (read.WaitMs > 0) {
        FWantsHeaders = false;
        FWake.wait_for(lock, std::chrono::milliseconds(read.WaitMs),
                       [&] { return FClosing || FEpoch != epoch; });
        FWantsHeaders = true;
      }
    }
  }

 private:
  struct TRead {
    snd_pcm_uframes_t Frames = 0;  // read into FScratch
    int WaitMs = 0;                // none read: how long to wait for Frames to come
  };

  // Reads Frames frames into FScratch once the PCM has WaitFor (at least Frames): as much of
  // the header's room as half the PCM's buffer holds, so that the thread sleeps while the sound
  // comes in, however often the PCM's poll would wake, and then fills the header in one go.
  TRead Read(snd_pcm_uframes_t Frames, snd_pcm_uframes_t WaitFor) {
    snd_pcm_t* pcm = FPcm.get();
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
      if (const int err = snd_pcm_start(pcm); err < 0) {
        Recover(err);
        return {0, PcmMinWaitMs};
      }
      FRunning = true;
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
      Recover(static_cast<int>(avail));
      return {};
    }
    WaitFor = std::max(WaitFor, Frames);
    // Some plugins (the PulseAudio one) deliver a period at a time: the thread waits a quarter
    // period beyond the time the missing sound takes, rather than wake just before it comes and
    // chase the rest in tiny steps.
    if (static_cast<snd_pcm_uframes_t>(avail) < WaitFor)
      return {0, WaitMs(WaitFor - static_cast<snd_pcm_uframes_t>(avail) + FChunkFrames / 4)};
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm, FScratch.data(), Frames);
    if (got > 0) return {static_cast<snd_pcm_uframes_t>(got), 0};
    if (got == 0 || got == -EAGAIN) return {0, WaitMs(Frames)};
    Recover(static_cast<int>(got));
    return {};
  }

  std::chrono::steady_clock::duration BufferTime() const {
    return std::chrono::microseconds(uint64_t(FBufferFrames) * 1000000 / FRate);
  }

  using Clock = std::chrono::steady_clock;
  bool FStarted = false;  // guarded by FLock
  // Device thread only: the PCM was started, and since when it has had no buffer to fill.
  bool FRunning = false;
  std::optional<Clock::time_point> FStarvedSince;
};

// Writes the queued blocks in order and hands each back once the PCM has played its last frame.
struct TWaveOutDevice final : TWaveDevice {
  TWaveOutDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback, DWORD_PTR Instance)
      : TWaveDevice(std::move(Pcm), Format, Callback, Instance, WOM_OPEN, WOM_CLOSE) {}

 protected:
  UINT DoneMessage() const override { return WOM_DONE; }
  void OnReset() override {
    FPreparedAt = FWritten;
    FWriteIndex = 0;
    FWriteOffset = 0;
    FEnds.clear();
  }

  void Serve() override {
    std::unique_lock lock(FLock);
    while (!FClosing) {
      if (ServeReset(lock)) continue;
      if (!FFailure.empty()) {
        if (FQueue.empty()) {
          WaitForHeaders(lock);
          continue;
        }
        std::deque<WAVEHDR*> all;
        all.swap(FQueue);
        OnReset();
        HandBackLocked(lock, all);
        continue;
      }
      const uint64_t epoch = FEpoch;
      int waitMs = 0;
      if (FWriteIndex < FQueue.size()) {
        WAVEHDR* header = FQueue[FWriteIndex];
        const snd_pcm_uframes_t frames = header->dwBufferLength / FFrameBytes;
        if (FWriteOffset >= frames) {
          FEnds.push_back(FWritten);
          ++FWriteIndex;
          FWriteOffset = 0;
          continue;
        }
        const snd_pcm_uframes_t n = std::min(frames - FWriteOffset, FChunkFrames);
        std::memcpy(FScratch.data(), header->lpData + FWriteOffset * FFrameBytes, n * FFrameBytes);
        lock.unlock();
        const TWrite write = Write(n);
        lock.lock();
        if (epoch != FEpoch) continue;
        FWriteOffset += write.Frames;
        waitMs = write.WaitMs;
      } else if (FEnds.empty()) {
        WaitForHeaders(lock);
        continue;
      } else {
        lock.unlock();
        // Nothing more to write for now: play what is there even if it does not fill the
        // buffer up to ALSA's start threshold.
        if (snd_pcm_state(FPcm.get()) == SND_PCM_STATE_PREPARED) {
          if (const int err = snd_pcm_start(FPcm.get()); err < 0) Recover(err);
        }
        lock.lock();
        waitMs = PcmWaitMs;
      }
      const int untilPlayed = HandBackPlayed(lock, epoch);
      if (untilPlayed > 0 && (waitMs == 0 || untilPlayed < waitMs)) waitMs = untilPlayed;
      if (waitMs > 0) {
        FWantsHeaders = FWriteIndex >= FQueue.size();
        FWake.wait_for(lock, std::chrono::milliseconds(waitMs),
                       [&] { return FClosing || FEpoch != epoch || FWriteIndex < FQueue.size(); });
        FWantsHeaders = true;
      }
    }
  }

 private:
  struct TWrite {
    snd_pcm_uframes_t Frames = 0;  // of FScratch written
    int WaitMs = 0;                // none written: how long to wait for room
  };

  // Writes Frames frames of FScratch once the PCM has room for them.
  TWrite Write(snd_pcm_uframes_t Frames) {
    snd_pcm_t* pcm = FPcm.get();
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) < Frames) {
      // The buffer is full. Not every plugin starts on its own when it fills up.
      if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
        if (const int err = snd_pcm_start(pcm); err < 0) Recover(err);
        return {};
      }
      return {0,
              WaitMs(std::max(Frames - static_cast<snd_pcm_uframes_t>(avail), FChunkFrames / 4))};
    }
    const snd_pcm_sframes_t put = avail < 0 ? avail : snd_pcm_writei(pcm, FScratch.data(), Frames);
    if (put > 0) {
      FWritten += static_cast<uint64_t>(put);
      return {static_cast<snd_pcm_uframes_t>(put), 0};
    }
    if (put == 0 || put == -EAGAIN) return {0, WaitMs(Frames)};
    if (put == -EPIPE) FPreparedAt = FWritten;  // ran dry: all of it was played
    Recover(static_cast<int>(put));
    return {};
  }

  // FLock held. Hands back the written blocks whose last frame has left the PCM's delay; returns
  // how long until the next one has, or 0 when none is waiting.
  int HandBackPlayed(std::unique_lock<std::mutex>& Lock, uint64_t Epoch) {
    if (FEnds.empty()) return 0;
    Lock.unlock();
    const uint64_t played = PlayedFrames();
    Lock.lock();
    if (Epoch != FEpoch) return 0;
    std::vector<WAVEHDR*> done;
    while (!FEnds.empty() && FEnds.front() <= played) {
      done.push_back(FQueue.front());
      FQueue.pop_front();
      FEnds.pop_front();
      --FWriteIndex;
    }
    const int wait = FEnds.empty() ? 0 : WaitMs(FEnds.front() - played);
    HandBackLocked(Lock, done);
    return wait;
  }

  // Frames written since the open that the PCM has played. Some plugins cannot tell the delay
  // before they are started, and after an underrun the PCM has played all it had.
  uint64_t PlayedFrames() {
    snd_pcm_t* pcm = FPcm.get();
    switch (snd_pcm_state(pcm)) {
      case SND_PCM_STATE_PREPARED:
        return FPreparedAt;
      case SND_PCM_STATE_XRUN:
        return FWritten;
      default:
        break;
    }
    snd_pcm_sframes_t delay = 0;
    if (const int err = snd_pcm_delay(pcm, &delay); err == -EPIPE) {
      return FWritten;
    } else if (err < 0) {
      Recover(err);
      return FPreparedAt;
    }
    const uint64_t pending = delay > 0 ? static_cast<uint64_t>(delay) : 0;
    return FWritten > pending ? FWritten - pending : 0;
  }

  // Device thread only.
  uint64_t FPreparedAt = 0;  // FWritten when the PCM was last prepared
  uint64_t FWritten = 0;     // frames written since the open
  // Guarded by FLock (they index FQueue), changed by the device thread only.
  size_t FWriteIndex = 0;              // FQueue[0, FWriteIndex) are written whole
  snd_pcm_uframes_t FWriteOffset = 0;  // frames of FQueue[FWriteIndex] written
  std::deque<uint64_t> FEnds;          // FWritten after each whole-written block
};

namespace {

bool FormatSupported(const WAVEFORMATEX* Format) {
  return Format != nullptr && Format->wFormatTag == WAVE_FORMAT_PCM &&
         (Format->wBitsPerSample == 8 || Format->wBitsPerSample == 16) &&
         (Format->nChannels == 1 || Format->nChannels == 2) && Format->nSamplesPerSec > 0 &&
         Format->nBlockAlign == Format->nChannels * Format->wBitsPerSample / 8;
}

template <class TDevice>
MMRESULT OpenDevice(TDirection Direction, TDevice** Handle, UINT DeviceID,
                    const WAVEFORMATEX* Format, DWORD_PTR Callback, DWORD_PTR Instance,
                    DWORD Flags) {
  LastOpenError.clear();
  if (Handle == nullptr) return MMSYSERR_INVALPARAM;
  *Handle = nullptr;
  const char* dir = DirectionName(Direction);
  const DWORD callbackType = Flags & CALLBACK_TYPEMASK;
  if (callbackType != CALLBACK_FUNCTION && callbackType != CALLBACK_NULL) {
    LastOpenError = ::Format(
        "Cannot open the sound %s device %u: only function callbacks are "
        "supported",
        dir, DeviceID);
    return MMSYSERR_INVALFLAG;
  }
  if (!FormatSupported(Format)) {
    LastOpenError = ::Format(
        "Cannot open the sound %s device %u: the format is not 8- or 16-bit PCM with "
        "one or two channels",
        dir, DeviceID);
    return WAVERR_BADFORMAT;
  }
  const TDeviceList& list = Devices(Direction);
  if (DeviceID >= list.Names.size()) {
    LastOpenError =
        ::Format("Cannot open the sound %s device %u: there is no such device", dir, DeviceID);
    if (list.Names.empty())
      LastOpenError += ::Format(" (\"default\": %s)", list.DefaultFailure.c_str());
    return MMSYSERR_BADDEVICEID;
  }
  const std::string& name = list.Names[DeviceID];
  const auto fail = [&](int Error) {
    LastOpenError = ::Format("Cannot open the sound %s device %u (\"%s\"): %s", dir, DeviceID,
                             name.c_str(), snd_strerror(Error));
    return MMSYSERR_ERROR;
  };
  snd_pcm_t* raw = nullptr;
  if (const int err = snd_pcm_open(&raw, name.c_str(), StreamOf(Direction), SND_PCM_NONBLOCK);
      err < 0)
    return fail(err);
  TPcm pcm(raw);
  const snd_pcm_format_t sampleFormat =
      Format->wBitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
  const unsigned latency = Direction == dirInput ? CaptureLatencyUs : PlaybackLatencyUs;
  if (const int err = snd_pcm_set_params(pcm.get(), sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED,
                                         Format->nChannels, Format->nSamplesPerSec, 1, latency);
      err < 0)
    return fail(err);
  if (const int err = snd_pcm_prepare(pcm.get()); err < 0) return fail(err);
  auto* device =
      new TDevice(std::move(pcm), *Format, reinterpret_cast<TWaveCallback>(Callback), Instance);
  device->Start(Direction == dirInput ? "wave in" : "wave out");
  *Handle = device;
  return MMSYSERR_NOERROR;
}

MMRESULT PrepareHeader(void* Device, WAVEHDR* Header, UINT Size) {
  if (Device == nullptr) return MMSYSERR_INVALHANDLE;
  if (Header == nullptr || Size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  Header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(void* Device, WAVEHDR* Header, UINT Size) {
  if (Device == nullptr) return MMSYSERR_INVALHANDLE;
  if (Header == nullptr || Size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (Header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  Header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

}  // namespace

UINT waveInGetNumDevs() {
  return static_cast<UINT>(Devices(dirInput).Names.size());
}
UINT waveOutGetNumDevs() {
  return static_cast<UINT>(Devices(dirOutput).Names.size());
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen) {
  return OpenDevice(dirInput, phwi, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  return PrepareHeader(hwi, pwh, cbwh);
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  return UnprepareHeader(hwi, pwh, cbwh);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  if (hwi == nullptr) return MMSYSERR_INVALHANDLE;
  return hwi->Queue(pwh, cbwh);
}

MMRESULT waveInStart(HWAVEIN hwi) {
  if (hwi == nullptr) return MMSYSERR_INVALHANDLE;
  hwi->SetStarted();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
  if (hwi == nullptr) return MMSYSERR_INVALHANDLE;
  hwi->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
  if (hwi == nullptr) return MMSYSERR_INVALHANDLE;
  if (hwi->Close()) delete hwi;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
  return OpenDevice(dirOutput, phwo, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return PrepareHeader(hwo, pwh, cbwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return UnprepareHeader(hwo, pwh, cbwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (hwo == nullptr) return MMSYSERR_INVALHANDLE;
  if (pwh != nullptr && pwh->dwLoops != 0) return MMSYSERR_INVALPARAM;
  return hwo->Queue(pwh, cbwh);
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  if (hwo == nullptr) return MMSYSERR_INVALHANDLE;
  if (hwo->Close()) delete hwo;
  return MMSYSERR_NOERROR;
}

std::string WaveOpenErrorText() {
  return LastOpenError;
}
std::string WaveInFailure(HWAVEIN hwi) {
  return hwi != nullptr ? hwi->Failure() : std::string();
}
std::string WaveOutFailure(HWAVEOUT hwo) {
  return hwo != nullptr ? hwo->Failure() : std::string();
}
uint32_t WaveInXrunCount(HWAVEIN hwi) {
  return hwi != nullptr ? hwi->Xruns() : 0;
}
uint32_t WaveOutXrunCount(HWAVEOUT hwo) {
  return hwo != nullptr ? hwo->Xruns() : 0;
}

// Volumes over the ALSA mixer.
namespace sound_impl {
namespace {

struct TMixerCloser {
  void operator()(snd_mixer_t* Mixer) const { snd_mixer_close(Mixer); }
};
using TMixer = std::unique_ptr<snd_mixer_t, TMixerCloser>;

TMixer OpenMixer(const std::string& Name) {
  snd_mixer_t* raw = nullptr;
  if (snd_mixer_open(&raw, 0) < 0) return nullptr;
  TMixer mixer(raw);
  if (snd_mixer_attach(raw, Name.c_str()) < 0 ||
      snd_mixer_selem_register(raw, nullptr, nullptr) < 0 || snd_mixer_load(raw) < 0)
    return nullptr;
  return mixer;
}

// The aux and MIDI devices: "default" when its mixer opens, then the cards' mixers. Taken once.
const std::vector<std::string>& Mixers() {
  static const std::vector<std::string> names = [] {
    snd_lib_error_set_handler(QuietAlsaErrors);
    std::vector<std::string> n;
    if (OpenMixer("default")) n.push_back("default");
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) n.push_back(Format("hw:%d", card));
    return n;
  }();
  return names;
}

enum TVolumeFamily { vfAux, vfWave, vfMidi };

// The mixer that holds the device's volume, or "" when the device does not exist.
std::string MixerOf(TVolumeFamily Family, UINT DeviceID) {
  if (Family != vfWave) {
    const auto& mixers = Mixers();
    return DeviceID < mixers.size() ? mixers[DeviceID] : std::string();
  }
  const auto& names = Devices(dirOutput).Names;
  if (DeviceID >= names.size()) return {};
  const std::string& pcm = names[DeviceID];  // "default" or "plughw:CARD,DEVICE"
  if (pcm.rfind("plughw:", 0) != 0) return pcm;
  return "hw:" + pcm.substr(7, pcm.find(',') - 7);
}

snd_mixer_elem_t* FindElement(snd_mixer_t* Mixer, const char* Name) {
  snd_mixer_selem_id_t* id;
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_name(id, Name);
  snd_mixer_selem_id_set_index(id, 0);
  snd_mixer_elem_t* elem = snd_mixer_find_selem(Mixer, id);
  return elem != nullptr && snd_mixer_selem_has_playback_volume(elem) ? elem : nullptr;
}

snd_mixer_elem_t* VolumeElement(snd_mixer_t* Mixer, TVolumeFamily Family) {
  switch (Family) {
    case vfAux:
      return FindElement(Mixer, "CD");
    case vfWave:
      if (auto* pcm = FindElement(Mixer, "PCM")) return pcm;
      return FindElement(Mixer, "Master");
    case vfMidi:
      return FindElement(Mixer, "Synth");
  }
  return nullptr;
}

// An opened mixer and its volume element; Element is null when the device has none.
struct TVolumeAccess {
  MMRESULT Result = MMSYSERR_NOERROR;
  TMixer Mixer;
  snd_mixer_elem_t* Element = nullptr;
  long Min = 0, Max = 0;
};

TVolumeAccess OpenVolume(TVolumeFamily Family, UINT DeviceID) {
  TVolumeAccess access;
  const std::string name = MixerOf(Family, DeviceID);
  if (name.empty()) {
    access.Result = MMSYSERR_BADDEVICEID;
    return access;
  }
  access.Mixer = OpenMixer(name);
  if (!access.Mixer) {
    access.Result = MMSYSERR_ERROR;
    return access;
  }
  access.Element = VolumeElement(access.Mixer.get(), Family);
  if (access.Element == nullptr ||
      snd_mixer_selem_get_playback_volume_range(access.Element, &access.Min, &access.Max) < 0 ||
      access.Max <= access.Min) {
    access.Element = nullptr;
    access.Result = MMSYSERR_NOTSUPPORTED;
  }
  return access;
}

// 0..0xFFFF onto Min..Max and back, rounding to the nearest step: over a range of at least
// 0xFFFF steps a level written reads back unchanged.
long ToElement(WORD Level, long Min, long Max) {
  const int64_t span = int64_t(Max) - Min;
  return static_cast<long>(Min + (int64_t(Level) * span + 0x7FFF) / 0xFFFF);
}
WORD FromElement(long Value, long Min, long Max) {
  const int64_t span = int64_t(Max) - Min;
  const int64_t v = std::clamp<int64_t>(int64_t(Value) - Min, 0, span);
  return static_cast<WORD>((v * 0xFFFF + span / 2) / span);
}

MMRESULT GetVolume(TVolumeFamily Family, UINT DeviceID, DWORD* Volume) {
  if (Volume == nullptr) return MMSYSERR_INVALPARAM;
  TVolumeAccess access = OpenVolume(Family, DeviceID);
  if (access.Result != MMSYSERR_NOERROR) return access.Result;
  long left = 0, right = 0;
  if (snd_mixer_selem_get_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_LEFT, &left) < 0)
    return MMSYSERR_ERROR;
  if (snd_mixer_selem_is_playback_mono(access.Element))
    right = left;
  else if (snd_mixer_selem_get_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_RIGHT, &right) <
           0)
    return MMSYSERR_ERROR;
  *Volume = FromElement(left, access.Min, access.Max) |
            DWORD(FromElement(right, access.Min, access.Max)) << 16;
  return MMSYSERR_NOERROR;
}

MMRESULT SetVolume(TVolumeFamily Family, UINT DeviceID, DWORD Volume) {
  TVolumeAccess access = OpenVolume(Family, DeviceID);
  if (access.Result != MMSYSERR_NOERROR) return access.Result;
  const WORD left = Volume & 0xFFFF, right = Volume >> 16;
  int err;
  if (snd_mixer_selem_is_playback_mono(access.Element)) {
    err = snd_mixer_selem_set_playback_volume_all(
        access.Element, ToElement(WORD((left + right + 1) / 2), access.Min, access.Max));
  } else {
    err = snd_mixer_selem_set_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_LEFT,
                                              ToElement(left, access.Min, access.Max));
    if (err >= 0)
      err = snd_mixer_selem_set_playback_volume(access.Element, SND_MIXER_SCHN_FRONT_RIGHT,
                                                ToElement(right, access.Min, access.Max));
  }
  return err < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

// Fills the name and the volume bits shared by the three capability records; copies at most
// Size bytes of it to Caps.
template <class TCaps>
MMRESULT GetCaps(TVolumeFamily Family, UINT DeviceID, TCaps* Caps, UINT Size, DWORD VolumeBit,
                 DWORD LRVolumeBit, TCaps Record) {
  if (Caps == nullptr) return MMSYSERR_INVALPARAM;
  const std::string name = MixerOf(Family, DeviceID);
  if (name.empty()) return MMSYSERR_BADDEVICEID;
  std::snprintf(Record.szPname, sizeof Record.szPname, "%s", name.c_str());
  TVolumeAccess access = OpenVolume(Family, DeviceID);
  if (access.Element != nullptr) {
    Record.dwSupport |= VolumeBit;
    if (!snd_mixer_selem_is_playback_mono(access.Element)) Record.dwSupport |= LRVolumeBit;
  }
  std::memcpy(Caps, &Record, std::min<size_t>(Size, sizeof Record));
  return MMSYSERR_NOERROR;
}

}  // namespace
}  // namespace sound_impl

UINT auxGetNumDevs() {
  return static_cast<UINT>(Mixers().size());
}
UINT midiOutGetNumDevs() {
  return static_cast<UINT>(Mixers().size());
}

MMRESULT auxGetDevCapsA(UINT uDeviceID, AUXCAPSA* pac, UINT cbac) {
  AUXCAPSA record{};
  record.wTechnology = AUXCAPS_AUXIN;
  return GetCaps(vfAux, uDeviceID, pac, cbac, AUXCAPS_VOLUME, AUXCAPS_LRVOLUME, record);
}
MMRESULT waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
  WAVEOUTCAPSA record{};
  record.wChannels = 2;
  return GetCaps(vfWave, uDeviceID, pwoc, cbwoc, WAVECAPS_VOLUME, WAVECAPS_LRVOLUME, record);
}
MMRESULT midiOutGetDevCapsA(UINT uDeviceID, MIDIOUTCAPSA* pmoc, UINT cbmoc) {
  MIDIOUTCAPSA record{};
  record.wTechnology = MOD_SWSYNTH;
  record.wChannelMask = 0xFFFF;
  return GetCaps(vfMidi, uDeviceID, pmoc, cbmoc, MIDICAPS_VOLUME, MIDICAPS_LRVOLUME, record);
}

MMRESULT auxGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  return GetVolume(vfAux, uDeviceID, pdwVolume);
}
MMRESULT auxSetVolume(UINT uDeviceID, DWORD dwVolume) {
  return SetVolume(vfAux, uDeviceID, dwVolume);
}
MMRESULT waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  return GetVolume(vfWave, uDeviceID, pdwVolume);
}
MMRESULT waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
  return SetVolume(vfWave, uDeviceID, dwVolume);
}
MMRESULT midiOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
  return GetVolume(vfMidi, uDeviceID, pdwVolume);
}
MMRESULT midiOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
  return SetVolume(vfMidi, uDeviceID, dwVolume);
}
