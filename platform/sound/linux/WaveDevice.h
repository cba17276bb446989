// What the wave input and output devices share (platform/sound only): the ALSA PCM handle, the
// device lists, and the device base with its queue of headers, its thread and the callers'
// requests to it. WaveIn.cpp and WaveOut.cpp build the two directions on it.
#pragma once

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/sound/MMSystem.h"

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

inline snd_pcm_stream_t StreamOf(TDirection Direction) {
  return Direction == dirInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

inline const char* DirectionName(TDirection Direction) {
  return Direction == dirInput ? "input" : "output";
}

// How much sound ALSA buffers for us. Capture gets more room, so that a slow reader overruns
// late, and its periods (a quarter of it, 100 ms) are long: a sound server hands the sound on a
// period at a time, and each hand-over wakes two threads. The sound still waits well under half
// a second before it is read. Playback gets less, as it adds to the delay between a block's
// hand-over and its sound.
constexpr unsigned CaptureLatencyUs = 400000;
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
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...);
// Installs QuietAlsaErrors, once per process, before the first ALSA call that could print.
void QuietAlsa();

// One PCM device of a sound card that plays (dirOutput) or records (dirInput).
struct TCardPcm {
  int Card = 0;
  int Device = 0;
  std::string CardId;      // the card's id ("PCH")
  std::string CardName;    // the card's name for people
  std::string DeviceName;  // the device's name for people
};

// The sound cards' PCM devices of Direction, card after card, as they are now.
std::vector<TCardPcm> CardPcms(TDirection Direction);

struct TDeviceList {
  std::vector<std::string> Names;
  std::string DefaultFailure;  // why "default" is missing from Names
};

// Taken once, at the first call that needs them (from any thread), and never changed: output
// first, then input.
const TDeviceList& Devices(TDirection Direction);

// Why the last open call on this thread failed (WaveOpenErrorText).
extern thread_local std::string LastOpenError;

// How long to wait for Frames frames at Rate, within PcmMinWaitMs..PcmWaitMs.
int WaitMsFor(snd_pcm_uframes_t Frames, unsigned Rate);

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
  // Set at the open and never changed: read by any thread without a lock.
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
  std::condition_variable FWake;     // waited on with FLock: the device thread's (queue, start,
                                     // reset, close)
  std::condition_variable FChanged;  // waited on with FLock: the callers' (resets served,
                                     // hand-backs done, the end)
  std::deque<WAVEHDR*> FQueue;       // guarded by FLock; headers the device holds, in order
  bool FClosing = false;             // guarded by FLock
  // Guarded by FLock: whether a queued header wakes the thread. Not while it waits for sound to
  // come or room to write, which a new header does not change.
  bool FWantsHeaders = true;
  bool FEnded = false;              // guarded by FLock
  uint64_t FEpoch = 0;              // guarded by FLock; resets asked for
  uint64_t FServedEpoch = 0;        // guarded by FLock; resets the thread has handed back for
  int FHandingBack = 0;             // guarded by FLock; batches off the queue, not yet back
  std::string FFailure;             // guarded by FLock
  std::atomic<uint32_t> FXruns{0};  // atomic: counted by the device thread, read by any
  uint64_t FSeenEpoch = 0;          // device thread only
  std::thread FThread;              // the caller's: started by Start, joined or let go by Close
};

bool FormatSupported(const WAVEFORMATEX* Format);
MMRESULT PrepareHeader(void* Device, WAVEHDR* Header, UINT Size);
MMRESULT UnprepareHeader(void* Device, WAVEHDR* Header, UINT Size);

// Refuses an open request with a callback other than a function's, or a format other than 8- or
// 16-bit PCM with one or two channels; Subject names the device in the error ("device 0",
// "\"<source>\"").
MMRESULT CheckOpenRequest(TDirection Direction, const std::string& Subject,
                          const WAVEFORMATEX* Format, DWORD Flags);

// Opens the ALSA PCM PcmName of Direction for Format, and the device on it with its thread;
// Subject names the device in the error. The request has passed CheckOpenRequest.
template <class TDevice>
MMRESULT OpenPcm(TDirection Direction, TDevice** Handle, const std::string& Subject,
                 const std::string& PcmName, const WAVEFORMATEX* Format, DWORD_PTR Callback,
                 DWORD_PTR Instance) {
  const auto fail = [&](int Error) {
    LastOpenError = ::Format("Cannot open the sound %s %s: %s", DirectionName(Direction),
                             Subject.c_str(), snd_strerror(Error));
    return MMSYSERR_ERROR;
  };
  snd_pcm_t* raw = nullptr;
  if (const int err = snd_pcm_open(&raw, PcmName.c_str(), StreamOf(Direction), SND_PCM_NONBLOCK);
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

// Opens device DeviceID of Direction for Format and starts its thread (waveInOpen, waveOutOpen).
template <class TDevice>
MMRESULT OpenDevice(TDirection Direction, TDevice** Handle, UINT DeviceID,
                    const WAVEFORMATEX* Format, DWORD_PTR Callback, DWORD_PTR Instance,
                    DWORD Flags) {
  LastOpenError.clear();
  if (Handle == nullptr) return MMSYSERR_INVALPARAM;
  *Handle = nullptr;
  if (const MMRESULT r =
          CheckOpenRequest(Direction, ::Format("device %u", DeviceID), Format, Flags);
      r != MMSYSERR_NOERROR)
    return r;
  const TDeviceList& list = Devices(Direction);
  if (DeviceID >= list.Names.size()) {
    LastOpenError = ::Format("Cannot open the sound %s device %u: there is no such device",
                             DirectionName(Direction), DeviceID);
    if (list.Names.empty())
      LastOpenError += ::Format(" (\"default\": %s)", list.DefaultFailure.c_str());
    return MMSYSERR_BADDEVICEID;
  }
  const std::string& name = list.Names[DeviceID];
  return OpenPcm(Direction, Handle, ::Format("device %u (\"%s\")", DeviceID, name.c_str()), name,
                 Format, Callback, Instance);
}

}  // namespace sound_impl
