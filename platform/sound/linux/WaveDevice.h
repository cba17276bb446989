// The wave device engine (platform/sound only): the device base with its queue of headers, its
// thread and the callers' requests to it, and the open calls that make one on an ALSA PCM.
// WaveIn.cpp and WaveOut.cpp build the two directions on it.
//
// A direction's device thread runs Serve, a loop of the same steps: serve a reset (and, for
// input, a stop) that a caller asked for, hand back every queued header once the device has
// failed, wait for headers, move sound between the PCM and the headers with FLock released,
// hand back the headers that are done, and wait for the PCM (WaitForPcm) when it has no sound or
// room for now. The base names each step once.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "platform/sound/PeriodPacer.h"
#include "platform/sound/linux/AlsaDevices.h"

namespace sound_impl {

// How much sound ALSA buffers for us. Capture gets more room, so that a slow reader overruns
// late, and its periods (a quarter of it, 100 ms) are long: a sound server hands the sound on a
// period at a time, and each hand-over wakes two threads. The sound still waits well under half
// a second before it is read. Playback gets less, as it adds to the delay between a block's
// hand-over and its sound.
constexpr unsigned CaptureLatencyUs = 400000;
constexpr unsigned PlaybackLatencyUs = 100000;
// The longest and shortest waits of a device thread, PcmWaitMs and PcmMinWaitMs, are the capture
// pace's (PeriodPacer.h); playback keeps to them too.
// How long Reset and Close wait for a device thread that is stuck in the PCM (a sound server
// that stopped answering) before the caller does the thread's part itself.
constexpr int StuckDeviceMs = 150;

// An eventfd that wakes a thread from poll. Invalid when the system gives none.
class TWakeFd {
 public:
  TWakeFd();
  ~TWakeFd();
  TWakeFd(const TWakeFd&) = delete;
  TWakeFd& operator=(const TWakeFd&) = delete;
  bool Valid() const { return FFd >= 0; }
  int Get() const { return FFd; }
  void Signal() const;
  void Drain() const;

 private:
  int FFd;
};

// Why the last open call on this thread failed (WaveOpenErrorText).
extern thread_local std::string LastOpenError;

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
// Every PCM call is made with FLock released.
class TWaveDevice {
 public:
  TWaveDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback, DWORD_PTR Instance,
              UINT OpenMessage, UINT CloseMessage);
  TWaveDevice(const TWaveDevice&) = delete;
  TWaveDevice& operator=(const TWaveDevice&) = delete;
  virtual ~TWaveDevice() = default;  // after Close

  // Starts the device thread, named ThreadName; once, right after the construction.
  void Start(const char* ThreadName);

  // Any thread: queues a prepared header that is not queued yet (waveInAddBuffer, waveOutWrite).
  MMRESULT Queue(WAVEHDR* Header, UINT Size);

  // Has the device thread hand back everything queued, and waits until it has. A thread stuck
  // in the PCM is waited for StuckDeviceMs at most; then the caller hands the headers back.
  // Returns whether the thread served the reset (or had nothing to hand back).
  bool Reset();

  // Ends the device thread. True when it has ended and the caller releases the device; false
  // when the thread is stuck and releases the device itself once it gets free.
  bool Close();

  std::string Failure();
  uint32_t Xruns() const { return FXruns.load(); }

 protected:
  // The device thread's work between open and close; returns when FClosing is set.
  virtual void Serve() = 0;
  // FLock held, on the thread that calls Reset.
  virtual void OnResetRequest() {}
  // FLock held, on the device thread, when the queue is taken from it (a reset served, or every
  // header handed back after a failure): forget the work in hand.
  virtual void OnReset() {}
  // FLock held: whether a wait for the PCM ends early for the direction's own reason (besides a
  // close or a reset).
  virtual bool WaitEndsEarly() const = 0;
  virtual UINT DoneMessage() const = 0;

  // The device thread: the open message, Serve, the queue handed back, the close message.
  void Body();

  // The steps of Serve. Those that take Lock are called with FLock held, and return with it held.

  // Serves a reset asked for since the thread last looked: hands back what is queued (unless the
  // caller of Reset did), then stops the PCM. The caller of Reset waits only for the hand-back:
  // stopping a PCM whose server has stopped answering may take for ever. True when it served one.
  bool ServeReset(std::unique_lock<std::mutex>& Lock);
  // After a failure: hands back every queued header at once. True when it handed back any.
  bool HandBackOnFailure(std::unique_lock<std::mutex>& Lock);
  // Waits for a header to be queued (or a start, stop, reset or close).
  void WaitForHeaders(std::unique_lock<std::mutex>& Lock);
  // Waits Ms for the PCM's sound or room (nothing when Ms <= 0), or until a close, a reset after
  // Epoch, or WaitEndsEarly; a queued header ends it only when WantsHeaders.
  void WaitForPcm(std::unique_lock<std::mutex>& Lock, int Ms, uint64_t Epoch, bool WantsHeaders);
  // FLock held: whether a wait for the PCM that began in Epoch is over before its time.
  bool PcmWaitEnded(uint64_t Epoch) const { return FClosing || FEpoch != Epoch || WaitEndsEarly(); }
  // Like WaitForPcm, but also ends as soon as the PCM's poll descriptors wake the thread. True
  // when they did. Without an eventfd it is WaitForPcm.
  bool PollPcm(std::unique_lock<std::mutex>& Lock, int Ms, uint64_t Epoch, bool WantsHeaders);
  // FLock held: wakes the device thread from whichever wait it is in.
  void WakeThread();
  // Takes every header off the queue, in order.
  std::vector<WAVEHDR*> TakeQueue();
  // Headers are off the queue. Hands them back with FLock released meanwhile.
  void HandBackLocked(std::unique_lock<std::mutex>& Lock, const std::vector<WAVEHDR*>& Headers);
  // Stops the PCM, and prepares it again when Prepare, with FLock released meanwhile.
  void DropPcm(std::unique_lock<std::mutex>& Lock, bool Prepare);

  // Device thread, FLock released: starts the PCM when it is prepared, and returns
  // snd_pcm_start's result (an error already recovered); nothing when it was not prepared.
  std::optional<int> StartIfPrepared();

  // No lock of ours held. Hands Headers back, one callback each.
  void HandBack(const std::vector<WAVEHDR*>& Headers);
  void Send(UINT Message, WAVEHDR* Header);

  // An error from the PCM: overruns, underruns and suspends are recovered and counted; anything
  // else ends the device's work.
  void Recover(int Error);

  int WaitMs(snd_pcm_uframes_t Frames) const { return WaitMsFor(Frames, FRate); }

  TPcm FPcm;  // used by the device thread only, between Start and the end of Body
  // Set at the open and never changed: read by any thread without a lock.
  const unsigned FFrameBytes;
  const unsigned FRate;
  // At most one period per read or write: ALSA's file plugin mixes up its input file beyond
  // that. It is also the least a thread waits for.
  const snd_pcm_uframes_t FChunkFrames;
  const snd_pcm_uframes_t FBufferFrames;
  const TWaveCallback FCallback;
  const DWORD_PTR FInstance;
  const UINT FOpenMessage, FCloseMessage;

  std::mutex FCallbackLock;
  bool FOrphaned = false;  // guarded by FCallbackLock and FLock: Close gave up on the thread
  std::mutex FLock;
  std::condition_variable FWake;     // waited on with FLock: the device thread's (queue, start,
                                     // reset, close); WakeThread also ends a PollPcm
  std::condition_variable FChanged;  // waited on with FLock: the callers' (resets served,
                                     // hand-backs done, the end)
  std::deque<WAVEHDR*> FQueue;       // guarded by FLock; headers the device holds, in order
  bool FClosing = false;             // guarded by FLock
  // Guarded by FLock: whether a queued header wakes the thread. Not while it waits for sound to
  // come or room to write, which a new header does not change.
  bool FWantsHeaders = true;
  bool FPolling = false;  // guarded by FLock: the device thread is in PollPcm, FWakeFd wakes it
  const TWakeFd FWakeFd;
  std::vector<pollfd> FPollFds;     // device thread only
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

// Opens the ALSA PCM PcmName of Direction for Format into Pcm, prepared; Subject names the
// device in the error. The request has passed CheckOpenRequest.
// The open runs on a thread of its own, and the caller waits OpenAnswerMs (AlsaDevices.h) at most
// ("the sound server did not answer"); the main thread serves its loop meanwhile
// (WaitServingMainLoop, platform/rtl/Synchronize.h). An open given up on is closed when it ends.
MMRESULT OpenAlsaPcm(TDirection Direction, const std::string& Subject, const std::string& PcmName,
                     const WAVEFORMATEX* Format, TPcm& Pcm);

// Checks the request to open device DeviceID of Direction, and names its PCM and the device for
// the errors (Subject); the reason of a refusal is in LastOpenError.
MMRESULT FindDevice(TDirection Direction, UINT DeviceID, const WAVEFORMATEX* Format, DWORD Flags,
                    std::string& Subject, std::string& PcmName);

// Opens the ALSA PCM PcmName of Direction for Format, and the device on it with its thread;
// Subject names the device in the error. The request has passed CheckOpenRequest.
template <class TDevice>
MMRESULT OpenPcm(TDirection Direction, TDevice** Handle, const std::string& Subject,
                 const std::string& PcmName, const WAVEFORMATEX* Format, DWORD_PTR Callback,
                 DWORD_PTR Instance) {
  TPcm pcm;
  if (const MMRESULT r = OpenAlsaPcm(Direction, Subject, PcmName, Format, pcm);
      r != MMSYSERR_NOERROR)
    return r;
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
  std::string subject, pcm;
  if (const MMRESULT r = FindDevice(Direction, DeviceID, Format, Flags, subject, pcm);
      r != MMSYSERR_NOERROR)
    return r;
  return OpenPcm(Direction, Handle, subject, pcm, Format, Callback, Instance);
}

}  // namespace sound_impl
