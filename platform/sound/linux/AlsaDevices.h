// What the wave devices, the mixers and the capture sources share (platform/sound only): the
// ALSA handles, the two directions, ALSA kept quiet, and the device lists taken once.
#pragma once

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Synchronize.h"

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

// How long a call that may wait for the sound server is waited for. Opening a sound server's PCM
// or mixer waits for the server, which libpulse gives half a minute to answer: this bounds the
// wait, well above what a server that answers takes, even on a busy machine.
constexpr int OpenAnswerMs = 3000;

// The answer of Work, run on a thread of its own, that callers wait for a bounded time: a sound
// server that stops answering holds that thread, not theirs. Copies share the one answer. An
// answer no copy takes is released with the last of them, or by the thread when it ends later.
template <class T>
class TPendingAnswer {
 public:
  explicit TPendingAnswer(std::function<T()> Work) : FState(std::make_shared<TState>()) {
    std::thread([State = FState, Work = std::move(Work)] {
      T answer = Work();
      {
        std::lock_guard lock(State->Lock);
        State->Answer = std::move(answer);
        State->Finished.notify_all();
      }
      WakeMainThread();
    }).detach();
  }

  bool Ready() const {
    std::lock_guard lock(FState->Lock);
    return FState->Answer.has_value();
  }

  // Waits until the answer is in or TimeoutMs have passed; true when it is in. The main thread
  // serves its loop meanwhile (WaitServingMainLoop).
  bool WaitFor(int TimeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    WaitServingMainLoop([this] { return Ready(); }, TimeoutMs);
    std::unique_lock lock(FState->Lock);
    FState->Finished.wait_until(lock, deadline, [&] { return FState->Answer.has_value(); });
    return FState->Answer.has_value();
  }

  // The answer, moved out; only once it is in (Ready), and by one caller.
  T Take() {
    std::lock_guard lock(FState->Lock);
    return std::move(*FState->Answer);
  }

 private:
  struct TState {
    mutable std::mutex Lock;
    std::condition_variable Finished;  // waited on with Lock
    std::optional<T> Answer;           // guarded by Lock
  };
  std::shared_ptr<TState> FState;
};

struct TDeviceList {
  std::vector<std::string> Names;
  std::string DefaultFailure;  // why "default" is missing from Names
};

// The wave devices of Direction: "default" when it opens, then "plughw:CARD,DEVICE" for each
// card's PCM. Taken once, at the first call that needs them (from any thread), and never
// changed. The two "default"s are tried together, for OpenAnswerMs at most: one that has not
// answered by then waits for a sound server, so it is there (its open will say why it fails).
const TDeviceList& Devices(TDirection Direction);

}  // namespace sound_impl
