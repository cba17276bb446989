#include "platform/sound/MMSystem.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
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
// How long the device thread waits on the PCM before it looks at its requests again.
constexpr int PcmWaitMs = 50;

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

// What both directions share: the PCM, the queue of headers the device holds, the thread that
// serves them and the requests the callers make of it.
class TWaveDevice {
 public:
  TWaveDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback, DWORD_PTR Instance,
              UINT OpenMessage, UINT CloseMessage)
      : FPcm(std::move(Pcm)),
        FFrameBytes(Format.nBlockAlign),
        FChunkFrames(PeriodFrames(FPcm.get())),
        FCallback(Callback),
        FInstance(Instance),
        FOpenMessage(OpenMessage),
        FCloseMessage(CloseMessage) {}
  TWaveDevice(const TWaveDevice&) = delete;
  TWaveDevice& operator=(const TWaveDevice&) = delete;
  virtual ~TWaveDevice() = default;  // after Close

  void Start() {
    FThread = std::thread([this] { Body(); });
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
    FWake.notify_all();
    return MMSYSERR_NOERROR;
  }

  // Has the device thread hand back everything queued, and waits until it has.
  void Reset() {
    std::unique_lock lock(FLock);
    const uint64_t ticket = ++FResetRequests;
    FWake.notify_all();
    FResetDone.wait(lock, [&] { return FResetsServed >= ticket; });
  }

  void Close() {
    Reset();
    {
      std::lock_guard lock(FLock);
      FClosing = true;
      FWake.notify_all();
    }
    FThread.join();
  }

  std::string Failure() {
    std::lock_guard lock(FLock);
    return FFailure;
  }
  uint32_t Xruns() const { return FXruns.load(); }

 protected:
  // The device thread's work between open and close; returns when FClosing is set.
  virtual void Serve() = 0;
  // Called on the device thread, FLock held, before the queue is handed back for a reset.
  virtual void OnReset() {}

  void Body() {
    Send(FOpenMessage, nullptr);
    Serve();
    std::deque<WAVEHDR*> left;
    {
      std::lock_guard lock(FLock);
      left.swap(FQueue);
    }
    snd_pcm_drop(FPcm.get());
    HandBack(left);
    Send(FCloseMessage, nullptr);
  }

  // FLock held. A reset request waits: take the queue, stop the PCM, hand everything back.
  bool ServeReset(std::unique_lock<std::mutex>& Lock) {
    if (FResetsServed >= FResetRequests) return false;
    const uint64_t served = FResetRequests;
    OnReset();
    std::deque<WAVEHDR*> all;
    all.swap(FQueue);
    Lock.unlock();
    snd_pcm_drop(FPcm.get());
    snd_pcm_prepare(FPcm.get());
    HandBack(all);
    Lock.lock();
    FResetsServed = served;
    FResetDone.notify_all();
    return true;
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
    if (FCallback != nullptr)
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
  // that.
  static snd_pcm_uframes_t PeriodFrames(snd_pcm_t* Pcm) {
    snd_pcm_uframes_t buffer = 0, period = 0;
    return snd_pcm_get_params(Pcm, &buffer, &period) == 0 && period > 0 ? period : 1024;
  }

  TPcm FPcm;  // used by the device thread only, between Start and the end of Body
  const unsigned FFrameBytes;
  const snd_pcm_uframes_t FChunkFrames;
  const TWaveCallback FCallback;
  const DWORD_PTR FInstance;
  const UINT FOpenMessage, FCloseMessage;

  std::mutex FLock;
  std::condition_variable FWake;       // the device thread's: queue, start, reset, close
  std::condition_variable FResetDone;  // the callers' of Reset
  std::deque<WAVEHDR*> FQueue;         // guarded by FLock; headers the device holds, in order
  bool FClosing = false;               // guarded by FLock
  uint64_t FResetRequests = 0;         // guarded by FLock
  uint64_t FResetsServed = 0;          // guarded by FLock
  std::string FFailure;                // guarded by FLock
  std::atomic<uint32_t> FXruns{0};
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
  void OnReset() override { FStarted = false; }

  void Serve() override {
    std::unique_lock lock(FLock);
    while (!FClosing) {
      if (ServeReset(lock)) continue;
      if (!FFailure.empty() && !FQueue.empty()) {
        std::deque<WAVEHDR*> all;
        all.swap(FQueue);
        lock.unlock();
        HandBack(all);
        lock.lock();
        continue;
      }
      if (!FStarted || FQueue.empty() || !FFailure.empty()) {
        FWake.wait(lock);
        continue;
      }
      // Only this thread takes headers off the queue, so the front stays put while unlocked.
      WAVEHDR* header = FQueue.front();
      lock.unlock();
      const bool full = Record(header);
      lock.lock();
      if (full) {
        FQueue.pop_front();
        lock.unlock();
        HandBack(std::vector<WAVEHDR*>{header});
        lock.lock();
      }
    }
  }

 private:
  // Reads what the PCM has into Header, or waits a little for it. True once Header is full.
  bool Record(WAVEHDR* Header) {
    const snd_pcm_uframes_t capacity = Header->dwBufferLength / FFrameBytes;
    const snd_pcm_uframes_t done = Header->dwBytesRecorded / FFrameBytes;
    if (done >= capacity) return true;
    snd_pcm_t* pcm = FPcm.get();
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
      if (const int err = snd_pcm_start(pcm); err < 0) {
        Recover(err);
        return false;
      }
    }
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm, Header->lpData + done * FFrameBytes,
                                                std::min(capacity - done, FChunkFrames));
    if (got > 0) {
      Header->dwBytesRecorded += static_cast<DWORD>(got) * FFrameBytes;
      return done + static_cast<snd_pcm_uframes_t>(got) >= capacity;
    }
    if (got == 0 || got == -EAGAIN) {
      if (const int err = snd_pcm_wait(pcm, PcmWaitMs); err < 0) Recover(err);
      return false;
    }
    Recover(static_cast<int>(got));
    return false;
  }

  bool FStarted = false;  // guarded by FLock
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
    while (true) {
      WAVEHDR* next = nullptr;
      {
        std::unique_lock lock(FLock);
        if (FClosing) return;
        if (ServeReset(lock)) continue;
        if (!FFailure.empty()) {
          if (FQueue.empty()) {
            FWake.wait(lock);
            continue;
          }
          std::deque<WAVEHDR*> all;
          all.swap(FQueue);
          OnReset();
          lock.unlock();
          HandBack(all);
          continue;
        }
        if (FWriteIndex < FQueue.size()) {
          next = FQueue[FWriteIndex];
        } else if (FEnds.empty()) {
          FWake.wait(lock);
          continue;
        } else {
          FWake.wait_for(lock, std::chrono::milliseconds(10));  // the last blocks are playing
        }
      }
      if (next != nullptr) {
        Play(next);
      } else if (snd_pcm_state(FPcm.get()) == SND_PCM_STATE_PREPARED) {
        // Nothing more to write for now: play what is there even if it does not fill the
        // buffer up to ALSA's start threshold.
        if (const int err = snd_pcm_start(FPcm.get()); err < 0) Recover(err);
      }
      HandBackPlayed();
    }
  }

 private:
  // Writes what the PCM takes of Header, or waits a little for room.
  void Play(WAVEHDR* Header) {
    const snd_pcm_uframes_t frames = Header->dwBufferLength / FFrameBytes;
    if (FWriteOffset < frames) {
      const snd_pcm_sframes_t put =
          snd_pcm_writei(FPcm.get(), Header->lpData + FWriteOffset * FFrameBytes,
                         std::min(frames - FWriteOffset, FChunkFrames));
      if (put > 0) {
        FWriteOffset += static_cast<snd_pcm_uframes_t>(put);
        FWritten += static_cast<uint64_t>(put);
      } else if (put == 0 || put == -EAGAIN) {
        // The buffer is full. Not every plugin starts on its own when it fills up.
        if (snd_pcm_state(FPcm.get()) == SND_PCM_STATE_PREPARED) {
          if (const int err = snd_pcm_start(FPcm.get()); err < 0) Recover(err);
        } else if (const int err = snd_pcm_wait(FPcm.get(), PcmWaitMs); err < 0) {
          Recover(err);
        }
      } else {
        if (put == -EPIPE) FPreparedAt = FWritten;  // ran dry: all of it was played
        Recover(static_cast<int>(put));
      }
    }
    if (FWriteOffset >= frames) {
      FEnds.push_back(FWritten);
      ++FWriteIndex;
      FWriteOffset = 0;
    }
  }

  // Hands back the written blocks whose last frame has left the PCM's delay.
  void HandBackPlayed() {
    if (FEnds.empty()) return;
    const uint64_t played = PlayedFrames();
    std::vector<WAVEHDR*> done;
    {
      std::lock_guard lock(FLock);
      while (!FEnds.empty() && FEnds.front() <= played) {
        done.push_back(FQueue.front());
        FQueue.pop_front();
        FEnds.pop_front();
        --FWriteIndex;
      }
    }
    HandBack(done);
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
  uint64_t FPreparedAt = 0;            // FWritten when the PCM was last prepared
  size_t FWriteIndex = 0;              // FQueue[0, FWriteIndex) are written whole
  snd_pcm_uframes_t FWriteOffset = 0;  // frames of FQueue[FWriteIndex] written
  uint64_t FWritten = 0;               // frames written since the open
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
  device->Start();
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
  hwi->Close();
  delete hwi;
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
  hwo->Close();
  delete hwo;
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
