// The capture sources: a sound server's through libpulse's introspection, on a main loop of our
// own that runs only within this call and never longer than ServerAnswerMs; without a server,
// the capture PCMs of the ALSA sound cards.
#include "platform/sound/SoundInputs.h"

#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/rtl/SysUtils.h"
#include "platform/sound/linux/AlsaDevices.h"
#include "platform/sound/linux/SoundSources.h"

namespace sound_impl {

namespace {

struct TMainloopFree {
  void operator()(pa_mainloop* Loop) const { pa_mainloop_free(Loop); }
};
struct TContextEnd {
  void operator()(pa_context* Context) const {
    pa_context_disconnect(Context);
    pa_context_unref(Context);
  }
};
struct TOperationUnref {
  void operator()(pa_operation* Operation) const { pa_operation_unref(Operation); }
};
using TOperation = std::unique_ptr<pa_operation, TOperationUnref>;

struct TSourceEntry {
  std::string Name, Description;
  uint32_t MonitorOf = PA_INVALID_INDEX;
};

// What the server's replies fill in. Each reply ends one of the requests: Pending counts those
// not yet answered, Failed any that the server refused.
struct TReplies {
  int Pending = 0;
  bool Failed = false;
  std::string DefaultSource;
  std::vector<TSourceEntry> Sources;
  std::map<uint32_t, std::string> SinkDescriptions;
};

void OnServerInfo(pa_context*, const pa_server_info* Info, void* Data) {
  auto& r = *static_cast<TReplies*>(Data);
  if (Info == nullptr)
    r.Failed = true;
  else if (Info->default_source_name != nullptr)
    r.DefaultSource = Info->default_source_name;
  --r.Pending;
}

void OnSourceInfo(pa_context*, const pa_source_info* Info, int Last, void* Data) {
  auto& r = *static_cast<TReplies*>(Data);
  if (Last != 0) {
    r.Failed |= Last < 0;
    --r.Pending;
    return;
  }
  r.Sources.push_back({Info->name != nullptr ? Info->name : "",
                       Info->description != nullptr ? Info->description : "",
                       Info->monitor_of_sink});
}

void OnSinkInfo(pa_context*, const pa_sink_info* Info, int Last, void* Data) {
  auto& r = *static_cast<TReplies*>(Data);
  if (Last != 0) {
    r.Failed |= Last < 0;
    --r.Pending;
    return;
  }
  r.SinkDescriptions[Info->index] = Info->description != nullptr ? Info->description : "";
}

// A session with the server, bounded by one deadline from its start.
class TServerSession {
 public:
  TServerSession()
      : FDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ServerAnswerMs)),
        FLoop(pa_mainloop_new()) {
    if (!FLoop) return;
    FContext.reset(pa_context_new(pa_mainloop_get_api(FLoop.get()), "recorder"));
  }

  // Connects without starting a server; false when none answers in time.
  bool Connect() {
    if (!FContext ||
        pa_context_connect(FContext.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    const auto state = [&] { return pa_context_get_state(FContext.get()); };
    return RunUntil([&] {
             const pa_context_state_t s = state();
             return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
           }) &&
           state() == PA_CONTEXT_READY;
  }

  bool Ask(TReplies& Replies) {
    pa_context* c = FContext.get();
    FOperations.emplace_back(pa_context_get_server_info(c, OnServerInfo, &Replies));
    FOperations.emplace_back(pa_context_get_source_info_list(c, OnSourceInfo, &Replies));
    FOperations.emplace_back(pa_context_get_sink_info_list(c, OnSinkInfo, &Replies));
    for (const auto& op : FOperations)
      if (!op) return false;
    Replies.Pending = static_cast<int>(FOperations.size());
    return RunUntil([&] {
             return Replies.Pending == 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(c));
           }) &&
           Replies.Pending == 0 && !Replies.Failed;
  }

 private:
  // Runs the loop until Done holds; false once the deadline passes or the loop fails.
  template <class TDone>
  bool RunUntil(TDone Done) {
    while (!Done()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          FDeadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(FLoop.get(), static_cast<int>(left.count())) < 0 ||
          pa_mainloop_poll(FLoop.get()) < 0 || pa_mainloop_dispatch(FLoop.get()) < 0)
        return false;
    }
    return true;
  }

  const std::chrono::steady_clock::time_point FDeadline;
  // Released in reverse: the requests, then the connection, then the loop.
  std::unique_ptr<pa_mainloop, TMainloopFree> FLoop;
  std::unique_ptr<pa_context, TContextEnd> FContext;
  std::vector<TOperation> FOperations;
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

}  // namespace

std::optional<std::vector<TSoundInput>> ServerSources() {
  TServerSession session;
  TReplies replies;
  if (!session.Connect() || !session.Ask(replies)) return std::nullopt;
  std::vector<TSoundInput> inputs{{"default", "", false}};
  for (const TSourceEntry& s : replies.Sources) {
    inputs.push_back(InputOf(s, replies));
    if (s.Name == replies.DefaultSource) {
      inputs.front().Description = inputs.back().Description;
      inputs.front().Monitor = inputs.back().Monitor;
    }
  }
  return inputs;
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

std::vector<TSoundInput> ListSoundInputs() {
  if (auto inputs = sound_impl::ServerSources()) return std::move(*inputs);
  return sound_impl::CardSources();
}

bool SoundInputExists(const std::string& Name) {
  if (Name == "default") return true;
  const std::vector<TSoundInput> inputs = ListSoundInputs();
  return std::any_of(inputs.begin(), inputs.end(),
                     [&](const TSoundInput& I) { return I.Name == Name; });
}
