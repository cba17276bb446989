// What the wave devices, the mixers and the capture sources share: ALSA kept quiet and the device
// lists.
#include "platform/sound/linux/AlsaDevices.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"

namespace sound_impl {

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  // A function-local static is initialised once, even when threads call at the same time, so the
  // handler is installed a single time.
  static const bool installed = [] {
    snd_lib_error_set_handler(QuietAlsaErrors);
    return true;
  }();
  (void)installed;
}

// Walks the cards from -1 onward. A card whose control device does not open, or that gives no card
// info, is skipped.
std::vector<TCardPcm> CardPcms(TDirection Direction) {
  std::vector<TCardPcm> pcms;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* raw = nullptr;
    if (snd_ctl_open(&raw, Format("hw:%d", card).c_str(), 0) < 0) continue;
    TCtl ctl(raw);
    snd_ctl_card_info_t* cardInfo;
    snd_ctl_card_info_alloca(&cardInfo);
    // From here on, skipping a card still closes its control through TCtl.
    if (snd_ctl_card_info(ctl.get(), cardInfo) < 0) continue;
    snd_pcm_info_t* info;
    snd_pcm_info_alloca(&info);
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, StreamOf(Direction));
      // Only devices with a stream in Direction answer 0, so a playback-only device stays out of
      // the capture list.
      if (snd_ctl_pcm_info(ctl.get(), info) == 0)
        pcms.push_back({card, device, snd_ctl_card_info_get_id(cardInfo),
                        snd_ctl_card_info_get_name(cardInfo), snd_pcm_info_get_name(info)});
    }
  }
  return pcms;
}

namespace {

// Whether "default" of Direction opens: 0, or ALSA's error.
int OpenDefault(TDirection Direction) {
  snd_pcm_t* pcm = nullptr;
  // The PCM is opened non-blocking and closed at once: only whether the open succeeds is wanted.
  const int err = snd_pcm_open(&pcm, "default", StreamOf(Direction), SND_PCM_NONBLOCK);
  if (err == 0) snd_pcm_close(pcm);
  return err;
}

TDeviceList Enumerate(TDirection Direction, TPendingAnswer<int>& Default,
                      std::chrono::steady_clock::time_point Deadline) {
  // Rounding up keeps a remaining 0.4 ms as a 1 ms wait. A deadline already past gives a negative
  // count, which is clamped to 0.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
  TDeviceList list;
  // An open still pending at the deadline counts as success (0), so "default" is listed.
  const int err =
      Default.WaitFor(static_cast<int>(std::max<int64_t>(left.count(), 0))) ? Default.Take() : 0;
  if (err == 0)
    list.Names.push_back("default");
  else
    list.DefaultFailure = snd_strerror(err);
  for (const TCardPcm& pcm : CardPcms(Direction))
    list.Names.push_back(Format("plughw:%d,%d", pcm.Card, pcm.Device));
  return list;
}

}  // namespace

const TDeviceList& Devices(TDirection Direction) {
  static const std::vector<TDeviceList> lists = [] {
    QuietAlsa();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(OpenAnswerMs);
    // Both opens start before either wait, so they run together and share one deadline. The two
    // waits together last at most OpenAnswerMs.
    TPendingAnswer<int> output([] { return OpenDefault(dirOutput); });
    TPendingAnswer<int> input([] { return OpenDefault(dirInput); });
    std::vector<TDeviceList> l;
    // The list is indexed by TDirection, so output must go in before input (dirOutput 0, dirInput
    // 1).
    l.push_back(Enumerate(dirOutput, output, deadline));
    l.push_back(Enumerate(dirInput, input, deadline));
    return l;
  }();
  return lists[Direction];
}

}  // namespace sound_impl
