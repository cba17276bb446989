// Wave input: capture from an ALSA PCM into the queued headers.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/rtl/SysUtils.h"
#include "platform/sound/linux/SoundSources.h"
#include "platform/sound/linux/WaveDevice.h"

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

  // Has the device thread record what the PCM holds now into the queued headers and hand back
  // the one it was filling, then stop the PCM; waits until it has, StuckDeviceMs at most (a
  // thread stuck in the PCM leaves the header to the reset that follows).
  void StopAtPresent() {
    std::unique_lock lock(FLock);
    const uint64_t request = ++FStopRequests;
    FStarted = false;
    FWake.notify_all();
    FChanged.wait_for(lock, std::chrono::milliseconds(StuckDeviceMs),
                      [&] { return FStopsServed >= request || FEnded; });
  }

 protected:
  UINT DoneMessage() const override { return WIM_DATA; }
  void OnResetRequest() override { FStarted = false; }
  void OnReset() override {
    FStarvedSince.reset();
    FRunning = false;
  }

  bool WaitEndsEarly() const override { return FStopsServed != FStopRequests; }

  // Serves the callers' requests, then records into the front header until it is full and
  // hands it back; waits for a header, or for sound when the PCM has too little yet.
  void Serve() override {
    std::unique_lock lock(FLock);
    while (!FClosing) {
      if (ServeReset(lock) || ServeStop(lock) || HandBackOnFailure(lock)) continue;
      if (!FStarted || FQueue.empty() || !FFailure.empty()) {
        NoteStarving();
        WaitForHeaders(lock);
        continue;
      }
      if (DropStaleSound(lock)) continue;
      const uint64_t epoch = FEpoch;
      const int waitMs = FillFront(lock, epoch);
      WaitForPcm(lock, waitMs, epoch, false);
    }
  }

 private:
  struct TRead {
    snd_pcm_uframes_t Frames = 0;  // read into FScratch
    int WaitMs = 0;                // none read: how long to wait for Frames to come
  };

  // FLock held, before a wait for headers: notes when a started, running input began to go
  // without a header to fill.
  void NoteStarving() {
    if (FRunning && FStarted && FFailure.empty() && !FStarvedSince) FStarvedSince = Clock::now();
  }

  // FLock held, with a header to fill again. After longer without a buffer than the PCM holds, a
  // sound card has overrun by now, and a sound server has piled up stale sound. Either way the
  // recording goes on from the present, and the gap counts as an overrun: the PCM is dropped
  // and prepared again. True when it was.
  bool DropStaleSound(std::unique_lock<std::mutex>& Lock) {
    if (!FStarvedSince) return false;
    const bool overran = Clock::now() - *FStarvedSince > BufferTime();
    FStarvedSince.reset();
    if (!overran) return false;
    ++FXruns;
    FRunning = false;
    DropPcm(Lock, true);
    return true;
  }

  // FLock held, FEpoch == Epoch. Records what the PCM has into the front header (FLock released
  // while it reads) and hands the header back once it is full. Returns how long to wait for the
  // sound when it has too little yet, else 0.
  int FillFront(std::unique_lock<std::mutex>& Lock, uint64_t Epoch) {
    WAVEHDR* header = FQueue.front();
    const snd_pcm_uframes_t room = (header->dwBufferLength - header->dwBytesRecorded) / FFrameBytes;
    if (room == 0) {
      FQueue.pop_front();
      HandBackLocked(Lock, {header});
      return 0;
    }
    Lock.unlock();
    const TRead read = Read(std::min(room, FChunkFrames), std::min(room, FBufferFrames / 2));
    Lock.lock();
    if (read.Frames == 0 || Epoch != FEpoch) return read.WaitMs;
    const size_t bytes = read.Frames * FFrameBytes;
    std::memcpy(header->lpData + header->dwBytesRecorded, FScratch.data(), bytes);
    header->dwBytesRecorded += static_cast<DWORD>(bytes);
    if (read.Frames >= room) {
      FQueue.pop_front();
      HandBackLocked(Lock, {header});
    }
    return 0;
  }

  // Reads Frames frames into FScratch once the PCM has WaitFor (at least Frames): as much of
  // the header's room as half the PCM's buffer holds, so that the thread sleeps while the sound
  // comes in, however often the PCM's poll would wake, and then fills the header in one go.
  TRead Read(snd_pcm_uframes_t Frames, snd_pcm_uframes_t WaitFor) {
    snd_pcm_t* pcm = FPcm.get();
    // A stop leaves the PCM stopped, and it is prepared only for the next start: a sound server
    // streams to a prepared PCM, which would hand on the sound of the time it was stopped.
    if (snd_pcm_state(pcm) == SND_PCM_STATE_SETUP) {
      if (const int err = snd_pcm_prepare(pcm); err < 0) {
        Recover(err);
        return {0, PcmMinWaitMs};
      }
    }
    if (const std::optional<int> started = StartIfPrepared()) {
      if (*started < 0) return {0, PcmMinWaitMs};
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

  // FLock held. Serves a stop asked for since the thread last looked: reads all the PCM holds
  // into the queued headers, handing back each that fills and then the one begun, and stops the
  // PCM.
  bool ServeStop(std::unique_lock<std::mutex>& Lock) {
    if (FStopsServed == FStopRequests) return false;
    const uint64_t request = FStopRequests;
    const uint64_t epoch = FEpoch;
    std::vector<WAVEHDR*> done;
    if (FRunning && FFailure.empty()) {
      while (!FQueue.empty() && epoch == FEpoch) {
        WAVEHDR* header = FQueue.front();
        const snd_pcm_uframes_t room =
            (header->dwBufferLength - header->dwBytesRecorded) / FFrameBytes;
        if (room == 0) {
          FQueue.pop_front();
          done.push_back(header);
          continue;
        }
        Lock.unlock();
        snd_pcm_sframes_t got = snd_pcm_avail_update(FPcm.get());
        if (got > 0)
          got = snd_pcm_readi(FPcm.get(), FScratch.data(),
                              std::min({room, FChunkFrames, snd_pcm_uframes_t(got)}));
        Lock.lock();
        if (got <= 0 || epoch != FEpoch) break;
        const size_t bytes = size_t(got) * FFrameBytes;
        std::memcpy(header->lpData + header->dwBytesRecorded, FScratch.data(), bytes);
        header->dwBytesRecorded += static_cast<DWORD>(bytes);
      }
      if (epoch == FEpoch && !FQueue.empty() && FQueue.front()->dwBytesRecorded > 0) {
        done.push_back(FQueue.front());
        FQueue.pop_front();
      }
    }
    HandBackLocked(Lock, done);  // off the queue already: a reset meanwhile left them here
    FStarvedSince.reset();
    FRunning = false;
    DropPcm(Lock, false);  // prepared again at the next start (Read)
    FStopsServed = request;
    FChanged.notify_all();
    return true;
  }

  std::chrono::steady_clock::duration BufferTime() const {
    return std::chrono::microseconds(uint64_t(FBufferFrames) * 1000000 / FRate);
  }

  using Clock = std::chrono::steady_clock;
  bool FStarted = false;  // guarded by FLock
  // Guarded by FLock: stops asked for (StopAtPresent) and served by the device thread.
  uint64_t FStopRequests = 0, FStopsServed = 0;
  // Device thread only: the PCM was started, and since when it has had no buffer to fill.
  bool FRunning = false;
  std::optional<Clock::time_point> FStarvedSince;
};

UINT waveInGetNumDevs() {
  return static_cast<UINT>(Devices(dirInput).Names.size());
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen) {
  return OpenDevice(dirInput, phwi, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

namespace {

// Whether ALSA's configuration defines the PCM Name ("name" or "name:arguments").
bool AlsaPcmDefined(const std::string& Name) {
  snd_config_t* top = nullptr;
  if (snd_config_update_ref(&top) < 0) return true;  // cannot tell: the open's own error stands
  snd_config_t* definition = nullptr;
  const bool defined = snd_config_search_definition(top, "pcm", Name.c_str(), &definition) >= 0;
  if (definition != nullptr) snd_config_delete(definition);
  snd_config_unref(top);
  return defined;
}

// The ALSA PCM that records source Name: "default" as itself; a source of the sound server
// through the PulseAudio plugin, the name quoted as the plugin's DEVICE argument; any other name
// as an ALSA PCM name. Empty, with the reason in LastOpenError, for a server's source whose name
// the quoting cannot carry. ServerAnswered tells whether a sound server was asked and answered.
std::string PcmOfSource(const std::string& Name, bool& ServerAnswered) {
  ServerAnswered = false;
  if (Name == "default") return Name;
  const auto sources = ServerSources();
  ServerAnswered = sources.has_value();
  if (!sources || std::none_of(sources->begin() + 1, sources->end(),
                               [&](const TSoundInput& S) { return S.Name == Name; }))
    return Name;
  // Inside the quotes a quote would end the argument and a backslash escape what follows: either
  // would let the name change the PCM's definition.
  if (std::any_of(Name.begin(), Name.end(),
                  [](unsigned char C) { return C == '"' || C == '\\' || C < 0x20 || C == 0x7F; })) {
    LastOpenError = ::Format(
        "Cannot open the sound input \"%s\": its name holds a quote, a backslash or a control "
        "character, which the sound server's ALSA plugin cannot take",
        Name.c_str());
    return {};
  }
  return "pulse:DEVICE=\"" + Name + "\"";
}

}  // namespace

MMRESULT waveInOpenSource(HWAVEIN* phwi, const std::string& Source, const WAVEFORMATEX* pwfx,
                          DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
  LastOpenError.clear();
  if (phwi == nullptr) return MMSYSERR_INVALPARAM;
  *phwi = nullptr;
  const std::string subject = "\"" + Source + "\"";
  if (const MMRESULT r = CheckOpenRequest(dirInput, subject, pwfx, fdwOpen); r != MMSYSERR_NOERROR)
    return r;
  bool serverAnswered = true;
  const auto noSuchSource = [&] {
    LastOpenError =
        ::Format("Cannot open the sound input %s: there is no such sound input", subject.c_str());
    // It may be one of a sound server's that did not answer.
    if (!serverAnswered) LastOpenError += " (no sound server answered)";
    return MMSYSERR_BADDEVICEID;
  };
  if (Source.empty()) return noSuchSource();
  QuietAlsa();
  const std::string pcm = PcmOfSource(Source, serverAnswered);
  if (pcm.empty()) return MMSYSERR_BADDEVICEID;
  const MMRESULT result = OpenPcm(dirInput, phwi, subject, pcm, pwfx, dwCallback, dwInstance);
  // A name that is neither the server's nor ALSA's.
  if (result != MMSYSERR_NOERROR && pcm == Source && Source != "default" && !AlsaPcmDefined(Source))
    return noSuchSource();
  return result;
}

std::string WaveInSourceOpenErrorText(const std::string& Source, MMRESULT Result) {
  if (Result == MMSYSERR_NOERROR) return {};
  if (!LastOpenError.empty()) return LastOpenError;
  return ::Format("Cannot open the sound input \"%s\": error %u", Source.c_str(), Result);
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

MMRESULT waveInStop(HWAVEIN hwi) {
  if (hwi == nullptr) return MMSYSERR_INVALHANDLE;
  hwi->StopAtPresent();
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

std::string WaveInFailure(HWAVEIN hwi) {
  return hwi != nullptr ? hwi->Failure() : std::string();
}
uint32_t WaveInXrunCount(HWAVEIN hwi) {
  return hwi != nullptr ? hwi->Xruns() : 0;
}
