// The capture sources: a directory of the sound server's sources, which a thread of its own keeps
// up to date (libpulse's threaded main loop, subscribed to the server's source, sink and server
// events); without a server, the capture PCMs of the ALSA sound cards.
//
// The loop thread does all the work with the server: it connects, asks for the lists after each
// change the server announces, and publishes the list it built as the snapshot that readers copy.
// A server that goes away, refuses the connection, or does not answer within ServerAnswerMs
// counts as none: the snapshot becomes the cards' list, and the thread tries again after a pause
// that doubles up to RetryMaxMs.
//
// Locks: the loop's own lock (held by the loop thread while it runs our callbacks, and by the
// directory's destructor), then FLock (the snapshot). Readers take FLock alone and never the
// loop's lock: nothing they do waits for the server.
#include "platform/sound/SoundInputs.h"

#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/SysUtils.h"
#include "platform/sound/linux/AlsaDevices.h"
#include "platform/sound/linux/SoundSources.h"

namespace sound_impl {

namespace {

// The pause before the first new attempt after a server went away or did not answer, and the
// longest one.
constexpr int RetryFirstMs = 250;
constexpr int RetryMaxMs = 4000;

struct TThreadedLoopEnd {
  void operator()(pa_threaded_mainloop* Loop) const {
    pa_threaded_mainloop_stop(Loop);
    pa_threaded_mainloop_free(Loop);
  }
};
// Forgets the context's callbacks first: the directory no longer hears of it.
struct TContextEnd {
  void operator()(pa_context* Context) const {
    pa_context_set_state_callback(Context, nullptr, nullptr);
    pa_context_set_subscribe_callback(Context, nullptr, nullptr);
    pa_context_disconnect(Context);
    pa_context_unref(Context);
  }
};
// Our reference to a request. The context keeps its own until the request is answered, and
// cancels it, without a callback, when it disconnects.
struct TOperationEnd {
  void operator()(pa_operation* Operation) const { pa_operation_unref(Operation); }
};
using TOperation = std::unique_ptr<pa_operation, TOperationEnd>;
struct TTimeEventEnd {
  pa_mainloop_api* Api;
  void operator()(pa_time_event* Event) const { Api->time_free(Event); }
};

struct TSourceEntry {
  std::string Name, Description;
  uint32_t MonitorOf = PA_INVALID_INDEX;
};

// What the server's replies to one round of requests fill in. Each reply ends one of the
// requests: Pending counts those not yet answered, Failed any that the server refused.
struct TReplies {
  int Pending = 0;
  bool Failed = false;
  std::string DefaultSource;
  std::vector<TSourceEntry> Sources;
  std::map<uint32_t, std::string> SinkDescriptions;
};

TSoundInput InputOf(const TSourceEntry& Source, const TReplies& Replies) {
  TSoundInput input{Source.Name, Source.Description, Source.MonitorOf != PA_INVALID_INDEX};
  // A monitor is named for the output it records; the server's own wording ("Monitor of ...")
  // says only what the Monitor flag says.
  if (input.Monitor) {
    const auto sink = Replies.SinkDescriptions.find(Source.MonitorOf);
    if (sink != Replies.SinkDescriptions.end()) input.Description = sink->second;
  }
  return input;
}

// The server's sources, its default first ("default", described as the source it stands for).
std::vector<TSoundInput> InputsOf(const TReplies& Replies) {
  std::vector<TSoundInput> inputs{{"default", "", false}};
  for (const TSourceEntry& s : Replies.Sources) {
    inputs.push_back(InputOf(s, Replies));
    if (s.Name == Replies.DefaultSource) {
      inputs.front().Description = inputs.back().Description;
      inputs.front().Monitor = inputs.back().Monitor;
    }
  }
  return inputs;
}

class TSourceDirectory {
 public:
  struct TSnapshot {
    bool Known = false;  // the directory has answered once
    bool Server = false;
    std::vector<TSoundInput> Inputs{{"default", "", false}};
  };

  TSourceDirectory() : FLoop(pa_threaded_mainloop_new()) {
    if (!FLoop) {
      Publish(CardSources(), false);
      return;
    }
    FApi = pa_threaded_mainloop_get_api(FLoop.get());
    pa_threaded_mainloop_set_name(FLoop.get(), "sound sources");
    pa_threaded_mainloop_lock(FLoop.get());
    Connect();
    const bool started = pa_threaded_mainloop_start(FLoop.get()) >= 0;
    pa_threaded_mainloop_unlock(FLoop.get());
    if (!started) {
      Drop();
      FLoop.reset();
      Publish(CardSources(), false);
    }
  }

  // What is tied to the loop goes under its lock, before the loop thread is stopped.
  ~TSourceDirectory() {
    if (!FLoop) return;
    pa_threaded_mainloop_lock(FLoop.get());
    Drop();
    FTimer.reset();
    pa_threaded_mainloop_unlock(FLoop.get());
  }

  TSourceDirectory(const TSourceDirectory&) = delete;
  TSourceDirectory& operator=(const TSourceDirectory&) = delete;

  TSnapshot Read(bool WaitForFirstAnswer) {
    std::unique_lock lock(FLock);
    if (WaitForFirstAnswer)
      FAnswered.wait_for(lock, std::chrono::milliseconds(ServerAnswerMs + 1000),
                         [&] { return FSnapshot.Known; });
    return FSnapshot;
  }

 private:
  // The loop thread's work, with the loop's lock held (or before the loop runs).

  void Connect() {
    FContext.reset(pa_context_new(FApi, "recorder"));
    if (!FContext) return Lose();
    pa_context_set_state_callback(FContext.get(), OnState, this);
    pa_context_set_subscribe_callback(FContext.get(), OnEvent, this);
    if (pa_context_connect(FContext.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return Lose();
    ArmTimer(ServerAnswerMs);  // its time to answer
  }

  static void OnState(pa_context* Context, void* Data) {
    auto& d = *static_cast<TSourceDirectory*>(Data);
    const pa_context_state_t state = pa_context_get_state(Context);
    if (state == PA_CONTEXT_READY) {
      d.FRetryMs = RetryFirstMs;
      const auto mask = static_cast<pa_subscription_mask_t>(
          PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
      if (TOperation subscribed{pa_context_subscribe(Context, mask, nullptr, nullptr)}; !subscribed)
        return d.Lose();
      d.Refresh();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      d.Lose();
    }
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* Data) {
    static_cast<TSourceDirectory*>(Data)->Refresh();
  }

  // Asks for the lists, unless a round of requests is out already: then one more follows it,
  // which sees this change too.
  void Refresh() {
    if (FReplies && FReplies->Pending > 0) {
      FRefreshAgain = true;
      return;
    }
    FRefreshAgain = false;
    FReplies = std::make_unique<TReplies>();
    pa_context* c = FContext.get();
    const TOperation ops[] = {TOperation(pa_context_get_server_info(c, OnServerInfo, this)),
                              TOperation(pa_context_get_source_info_list(c, OnSourceInfo, this)),
                              TOperation(pa_context_get_sink_info_list(c, OnSinkInfo, this))};
    if (std::any_of(std::begin(ops), std::end(ops), [](const TOperation& Op) { return !Op; }))
      return Lose();
    FReplies->Pending = static_cast<int>(std::size(ops));
    ArmTimer(ServerAnswerMs);
  }

  static void OnServerInfo(pa_context*, const pa_server_info* Info, void* Data) {
    auto& d = *static_cast<TSourceDirectory*>(Data);
    if (Info == nullptr)
      d.FReplies->Failed = true;
    else if (Info->default_source_name != nullptr)
      d.FReplies->DefaultSource = Info->default_source_name;
    d.Answered();
  }

  static void OnSourceInfo(pa_context*, const pa_source_info* Info, int Last, void* Data) {
    auto& d = *static_cast<TSourceDirectory*>(Data);
    if (Last != 0) {
      d.FReplies->Failed |= Last < 0;
      return d.Answered();
    }
    d.FReplies->Sources.push_back({Info->name != nullptr ? Info->name : "",
                                   Info->description != nullptr ? Info->description : "",
                                   Info->monitor_of_sink});
  }

  static void OnSinkInfo(pa_context*, const pa_sink_info* Info, int Last, void* Data) {
    auto& d = *static_cast<TSourceDirectory*>(Data);
    if (Last != 0) {
      d.FReplies->Failed |= Last < 0;
      return d.Answered();
    }
    d.FReplies->SinkDescriptions[Info->index] =
        Info->description != nullptr ? Info->description : "";
  }

  // One request of the round answered; with the last, the round's list is published.
  void Answered() {
    if (--FReplies->Pending > 0) return;
    if (FReplies->Failed) return Lose();
    FTimer.reset();
    Publish(InputsOf(*FReplies), true);
    if (FRefreshAgain) Refresh();
  }

  // The server went away, refused us or did not answer in time: the cards' list, and a new
  // attempt after a pause.
  void Lose() {
    Drop();
    Publish(CardSources(), false);
    ArmTimer(FRetryMs);
    FRetryMs = std::min(FRetryMs * 2, RetryMaxMs);
  }

  // Forgets the connection and the requests out on it.
  void Drop() {
    FReplies.reset();
    FRefreshAgain = false;
    FContext.reset();
  }

  // The one timer: with a connection, the end of the server's time to answer; without, the next
  // attempt.
  void ArmTimer(int Ms) {
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(Ms) * PA_USEC_PER_MSEC);
    if (FTimer)
      FApi->time_restart(FTimer.get(), &when);
    else
      FTimer = TTimer(FApi->time_new(FApi, &when, OnTimer, this), TTimeEventEnd{FApi});
  }

  static void OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* Data) {
    auto& d = *static_cast<TSourceDirectory*>(Data);
    d.FTimer.reset();
    if (d.FContext)
      d.Lose();  // no answer in time
    else
      d.Connect();
  }

  void Publish(std::vector<TSoundInput> Inputs, bool Server) {
    std::lock_guard lock(FLock);
    FSnapshot = {true, Server, std::move(Inputs)};
    FAnswered.notify_all();
  }

  using TTimer = std::unique_ptr<pa_time_event, TTimeEventEnd>;

  // Released in reverse: the timer, the requests and the connection go before the loop.
  std::unique_ptr<pa_threaded_mainloop, TThreadedLoopEnd> FLoop;
  pa_mainloop_api* FApi = nullptr;
  // The loop thread's, under the loop's lock.
  std::unique_ptr<pa_context, TContextEnd> FContext;
  std::unique_ptr<TReplies> FReplies;  // the last round of requests; out while Pending > 0
  bool FRefreshAgain = false;
  int FRetryMs = RetryFirstMs;
  TTimer FTimer{nullptr, TTimeEventEnd{nullptr}};

  std::mutex FLock;
  std::condition_variable FAnswered;  // waited on with FLock: the first snapshot
  TSnapshot FSnapshot;                // guarded by FLock
};

TSourceDirectory& Directory() {
  static TSourceDirectory directory;
  return directory;
}

// Whether Inputs has a source named Name.
bool Lists(const std::vector<TSoundInput>& Inputs, const std::string& Name) {
  return std::any_of(Inputs.begin(), Inputs.end(),
                     [&](const TSoundInput& I) { return I.Name == Name; });
}

}  // namespace

TSourceLookup LookUpSource(const std::string& Name, bool WaitForFirstAnswer) {
  const auto snapshot = Directory().Read(WaitForFirstAnswer);
  // "default" stands first in every list and is no source of the server's own.
  return {snapshot.Known, snapshot.Server,
          snapshot.Server && Name != "default" && Lists(snapshot.Inputs, Name)};
}

std::vector<TSoundInput> CardSources() {
  QuietAlsa();
  std::vector<TSoundInput> inputs{{"default", "", false}};
  const std::vector<TCardPcm> pcms = CardPcms(dirInput);
  for (const TCardPcm& pcm : pcms) {
    // A card's name tells its input apart, unless the card has several.
    const bool several = std::count_if(pcms.begin(), pcms.end(), [&](const TCardPcm& Other) {
                           return Other.Card == pcm.Card;
                         }) > 1;
    inputs.push_back({Format("plughw:CARD=%s,DEV=%d", pcm.CardId.c_str(), pcm.Device),
                      several ? pcm.CardName + ": " + pcm.DeviceName : pcm.CardName, false});
  }
  return inputs;
}

}  // namespace sound_impl

void StartSoundInputs() {
  sound_impl::Directory();
}

std::vector<TSoundInput> ListSoundInputs(bool WaitForFirstAnswer) {
  return sound_impl::Directory().Read(WaitForFirstAnswer).Inputs;
}

bool SoundInputExists(const std::string& Name) {
  if (Name == "default") return true;
  const auto snapshot = sound_impl::Directory().Read(false);
  return !snapshot.Known || sound_impl::Lists(snapshot.Inputs, Name);
}
