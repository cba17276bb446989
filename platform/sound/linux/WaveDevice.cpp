#include "platform/sound/linux/WaveDevice.h"

namespace sound_impl {

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  static const bool installed = [] {
    snd_lib_error_set_handler(QuietAlsaErrors);
    return true;
  }();
  (void)installed;
}

std::vector<TCardPcm> CardPcms(TDirection Direction) {
  std::vector<TCardPcm> pcms;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* raw = nullptr;
    if (snd_ctl_open(&raw, Format("hw:%d", card).c_str(), 0) < 0) continue;
    TCtl ctl(raw);
    snd_ctl_card_info_t* cardInfo;
    snd_ctl_card_info_alloca(&cardInfo);
    if (snd_ctl_card_info(ctl.get(), cardInfo) < 0) continue;
    snd_pcm_info_t* info;
    snd_pcm_info_alloca(&info);
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, StreamOf(Direction));
      if (snd_ctl_pcm_info(ctl.get(), info) == 0)
        pcms.push_back({card, device, snd_ctl_card_info_get_id(cardInfo),
                        snd_ctl_card_info_get_name(cardInfo), snd_pcm_info_get_name(info)});
    }
  }
  return pcms;
}

namespace {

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
  for (const TCardPcm& pcm : CardPcms(Direction))
    list.Names.push_back(Format("plughw:%d,%d", pcm.Card, pcm.Device));
  return list;
}

}  // namespace

// Taken once, at the first call that needs them: output first, then input.
const TDeviceList& Devices(TDirection Direction) {
  static const std::vector<TDeviceList> lists = [] {
    QuietAlsa();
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

bool FormatSupported(const WAVEFORMATEX* Format) {
  return Format != nullptr && Format->wFormatTag == WAVE_FORMAT_PCM &&
         (Format->wBitsPerSample == 8 || Format->wBitsPerSample == 16) &&
         (Format->nChannels == 1 || Format->nChannels == 2) && Format->nSamplesPerSec > 0 &&
         Format->nBlockAlign == Format->nChannels * Format->wBitsPerSample / 8;
}

MMRESULT CheckOpenRequest(TDirection Direction, const std::string& Subject,
                          const WAVEFORMATEX* Format, DWORD Flags) {
  const DWORD callbackType = Flags & CALLBACK_TYPEMASK;
  if (callbackType != CALLBACK_FUNCTION && callbackType != CALLBACK_NULL) {
    LastOpenError = ::Format("Cannot open the sound %s %s: only function callbacks are supported",
                             DirectionName(Direction), Subject.c_str());
    return MMSYSERR_INVALFLAG;
  }
  if (!FormatSupported(Format)) {
    LastOpenError = ::Format(
        "Cannot open the sound %s %s: the format is not 8- or 16-bit PCM with one or two channels",
        DirectionName(Direction), Subject.c_str());
    return WAVERR_BADFORMAT;
  }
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

}  // namespace sound_impl

std::string WaveOpenErrorText() {
  return sound_impl::LastOpenError;
}

namespace {

// The open call recorded its reason on this thread; a result it did not record is named by
// number.
std::string OpenErrorText(const char* Direction, UINT DeviceID, MMRESULT Result) {
  if (Result == MMSYSERR_NOERROR) return {};
  if (!sound_impl::LastOpenError.empty()) return sound_impl::LastOpenError;
  return Format("Cannot open the sound %s device %u: error %u", Direction, DeviceID, Result);
}

}  // namespace

std::string WaveInOpenErrorText(UINT uDeviceID, MMRESULT Result) {
  return OpenErrorText("input", uDeviceID, Result);
}

std::string WaveOutOpenErrorText(UINT uDeviceID, MMRESULT Result) {
  return OpenErrorText("output", uDeviceID, Result);
}
