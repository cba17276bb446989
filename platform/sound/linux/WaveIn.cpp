// Wave input: capture from an ALSA PCM into the queued headers.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sound/OpenErrors.h"
#include "platform/sound/linux/SoundSources.h"
#include "platform/sound/linux/WaveDevice.h"

using namespace sound_impl;

// Records into the queued headers in order, handing back each that fills. Each read takes all
// the PCM holds into a stage of the device's own, which the headers then take in turn: the PCM
// is drained at every wake-up, whatever the size of the headers.
struct TWaveInDevice final : TWaveDevice {
  TWaveInDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback, DWORD_PTR Instance)
      : TWaveDevice(std::move(Pcm), Format, Callback, Instance, WIM_OPEN, WIM_CLOSE),
        FStage(FBufferFrames * FFrameBytes),
        FPacer(FRate, FChunkFrames) {}

  void SetStarted() {
    std::lock_guard lock(FLock);
    FStarted = true;
    WakeThread();
  }

  // Has the device thread record what the PCM holds now into the queued headers and hand back
  // the one it was filling, then stop the PCM; waits until it has, StuckDeviceMs at most (a
  // thread stuck in the PCM leaves the header to the reset that follows).
  void StopAtPresent() {
    std::unique_lock lock(FLock);
    const uint64_t request = ++FStopRequests;
    FStarted = false;
    WakeThread();
    FChanged.wait_for(lock, std::chrono::milliseconds(StuckDeviceMs),
                      [&] { return FStopsServed >= request || FEnded; });
  }

 protected:
  UINT DoneMessage() const override { return WIM_DATA; }
  void OnResetRequest() override { FStarted = false; }
  void OnReset() override {
    FStarvedSince.reset();
    FRunning = false;
    DropStage();
  }

  bool WaitEndsEarly() const override { return FStopsServed != FStopRequests; }

  // Serves the callers' requests, then records into the queued headers, handing back each that
  // fills; waits for a header, or for sound when the PCM has too little yet.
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
      const TRead read = Fill(lock, epoch);
      if (read.WaitMs <= 0) continue;
      if (read.Poll) {
        FPollWoke = PollPcm(lock, read.WaitMs, epoch, false);
      } else {
        WaitForPcm(lock, read.WaitMs, epoch, false);
        FPollWoke = false;
      }
    }
  }

 private:
  struct TRead {
    snd_pcm_uframes_t Frames = 0;  // read into the stage
    int WaitMs = 0;                // none read: how long to wait for sound to come
    bool Poll = false;             // whether the PCM's poll may end that wait
  };

  // FLock held before a wait for headers: notes when a started, running input began to go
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
    const bool overran = Clock::now() - *FStarvedSince > DurationOf(FBufferFrames, FRate);
    FStarvedSince.reset();
    if (!overran) return false;
    ++FXruns;
    FRunning = false;
    DropStage();
    DropPcm(Lock, true);
    return true;
  }

  // FLock held, FEpoch == Epoch, a header queued. Moves the staged sound into the queued
  // headers, handing back those that fill; with nothing staged, first reads what the PCM holds
  // (FLock released meanwhile) once it is enough. Returns how long to wait when it was not.
  TRead Fill(std::unique_lock<std::mutex>& Lock, uint64_t Epoch) {
    if (FStaged == 0) {
      const WAVEHDR* header = FQueue.front();
      const snd_pcm_uframes_t room =
          (header->dwBufferLength - header->dwBytesRecorded) / FFrameBytes;
      Lock.unlock();
      const TRead read = room == 0 ? TRead{} : Read(std::min(room, FChunkFrames));
      Lock.lock();
      if (Epoch != FEpoch) return {};
      if (room != 0 && read.Frames == 0) return read;
    }
    HandBackLocked(Lock, Unstage());
    return {};
  }

  // Reads all the PCM holds into the stage once it has Frames frames or more, so that it is
  // drained at each read: a sound server's plugin keeps its poll descriptor ready for as long as
  // any sound waits, and the thread then sleeps until the next period comes in. Without enough
  // yet, says how to wait, as the pacer has it.
  TRead Read(snd_pcm_uframes_t Frames) {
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
    const bool pollWoke = std::exchange(FPollWoke, false);
    const TPeriodPacer::TWait wait =
        FPacer.BeforeRead(static_cast<uint64_t>(avail), Frames, Clock::now(), pollWoke);
    if (wait.WaitMs > 0) return {0, wait.WaitMs, wait.Poll};
    const snd_pcm_sframes_t got = Stage(static_cast<snd_pcm_uframes_t>(avail));
    if (got > 0) {
      FPacer.AfterRead(static_cast<uint64_t>(got), Clock::now(), pollWoke);
      return {static_cast<snd_pcm_uframes_t>(got), 0};
    }
    if (got == 0 || got == -EAGAIN) return {0, FPacer.WaitAfterEmptyRead(Frames)};
    Recover(static_cast<int>(got));
    return {};
  }

  // Device thread, the stage empty, FLock released: reads up to Frames frames into the stage, a
  // period at most per read (ALSA's file plugin mixes up its input file beyond that). Returns
  // the frames read, or the error when none were.
  snd_pcm_sframes_t Stage(snd_pcm_uframes_t Frames) {
    const snd_pcm_uframes_t limit =
        std::min<snd_pcm_uframes_t>(Frames, FStage.size() / FFrameBytes);
    snd_pcm_uframes_t total = 0;
    while (total < limit) {
      const snd_pcm_sframes_t got = snd_pcm_readi(FPcm.get(), FStage.data() + total * FFrameBytes,
                                                  std::min(limit - total, FChunkFrames));
      if (got <= 0) {
        if (total == 0) return got;
        break;
      }
      total += static_cast<snd_pcm_uframes_t>(got);
    }
    FStagedAt = 0;
    FStaged = total * FFrameBytes;
    return static_cast<snd_pcm_sframes_t>(total);
  }

  // FLock held: moves the staged sound into the queued headers in order, and takes those that
  // fill (and any with no room for a frame) off the queue.
  std::vector<WAVEHDR*> Unstage() {
    std::vector<WAVEHDR*> full;
    while (!FQueue.empty()) {
      WAVEHDR* header = FQueue.front();
      const size_t room =
          (header->dwBufferLength - header->dwBytesRecorded) / FFrameBytes * FFrameBytes;
      const size_t bytes = std::min(room, FStaged);
      if (bytes > 0)
        std::memcpy(header->lpData + header->dwBytesRecorded, FStage.data() + FStagedAt, bytes);
      header->dwBytesRecorded += static_cast<DWORD>(bytes);
      FStagedAt += bytes;
      FStaged -= bytes;
      if (bytes < room) break;
      FQueue.pop_front();
      full.push_back(header);
      if (FStaged == 0) break;
    }
    return full;
  }

  void DropStage() {
    FStagedAt = FStaged = 0;
    FPollWoke = false;
    FPacer.Forget();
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
      while (epoch == FEpoch) {
        const std::vector<WAVEHDR*> full = Unstage();
        done.insert(done.end(), full.begin(), full.end());
        if (FQueue.empty() || FStaged > 0) break;
        Lock.unlock();
        snd_pcm_sframes_t got = snd_pcm_avail_update(FPcm.get());
        if (got > 0) got = Stage(static_cast<snd_pcm_uframes_t>(got));
        Lock.lock();
        if (got <= 0) break;
      }
      if (epoch == FEpoch && !FQueue.empty() && FQueue.front()->dwBytesRecorded > 0) {
        done.push_back(FQueue.front());
        FQueue.pop_front();
      }
    }
    HandBackLocked(Lock, done);  // off the queue already: a reset meanwhile left them here
    FStarvedSince.reset();
    FRunning = false;
    DropStage();
    DropPcm(Lock, false);  // prepared again at the next start (Read)
    FStopsServed = request;
    FChanged.notify_all();
    return true;
  }

  using Clock = TPeriodPacer::Clock;

  bool FStarted = false;  // guarded by FLock
  // Guarded by FLock: stops asked for (StopAtPresent) and served by the device thread.
  uint64_t FStopRequests = 0, FStopsServed = 0;
  // Device thread only: the PCM was started, and since when it has had no buffer to fill.
  bool FRunning = false;
  std::optional<Clock::time_point> FStarvedSince;
  // Device thread only: sound read from the PCM that no header holds yet, FStaged bytes of
  // FStage from FStagedAt on; and whether the PCM's poll ended the last wait, until a read
  // has made use of it.
  std::vector<char> FStage;
  size_t FStagedAt = 0, FStaged = 0;
  bool FPollWoke = false;
  // Device thread only: when to read and how long to wait.
  TPeriodPacer FPacer;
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
// the quoting cannot carry. ServerAnswered tells whether a sound server answered.
// The directory of sources tells a server's source at once. Before its first answer, a caller
// other than the main thread waits for it; the main thread takes a name that ALSA does not
// define for a server's source.
std::string PcmOfSource(const std::string& Name, bool& ServerAnswered) {
  ServerAnswered = false;
  if (Name == "default") return Name;
  const TSourceLookup source = LookUpSource(Name, !IsMainThread());
  ServerAnswered = source.ServerAnswered;
  if (source.Known ? !source.ServerSource : AlsaPcmDefined(Name)) return Name;
  // Inside the quotes a quote would end the argument and a backslash escape what follows: either
  // would let the name change the PCM's definition.
  if (std::any_of(Name.begin(), Name.end(),
                  [](unsigned char C) { return C == '"' || C == '\\' || C < 0x20 || C == 0x7F; })) {
    LastOpenError = OpenFailureText("input", SourceSubject(Name),
                                    "its name holds a quote, a backslash or a control character, "
                                    "which the sound server's ALSA plugin cannot take");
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
  const std::string subject = SourceSubject(Source);
  if (const MMRESULT r = CheckOpenRequest(dirInput, subject, pwfx, fdwOpen); r != MMSYSERR_NOERROR)
    return r;
  bool serverAnswered = true;
  const auto noSuchSource = [&] {
    LastOpenError = OpenFailureText("input", subject, NoSuchSourceReason);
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
  return OpenFailureText("input", SourceSubject(Source), ErrorNumberReason(Result));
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
