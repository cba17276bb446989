// What the program needs of the wave devices beyond the system's calls: why an open failed, and
// the running devices' failures and lost sound, which the system does not report.
#include <string>

#include "platform/rtl/WideText.h"
#include "platform/sound/MMSystem.h"
#include "platform/sound/OpenErrors.h"

namespace {

// "Cannot open the sound <direction> device <number> ("<name>"): <reason>", the name as the
// device's capabilities give it (left out for a device that does not answer) and the reason as
// the system words the result.
template <class TCaps, class TGetCaps, class TGetText>
std::string OpenErrorText(const char* Direction, UINT DeviceID, MMRESULT Result, TGetCaps GetCaps,
                          TGetText GetText) {
  if (Result == MMSYSERR_NOERROR) return {};
  TCaps caps{};
  const std::string subject = GetCaps(DeviceID, &caps, sizeof caps) == MMSYSERR_NOERROR
                                  ? DeviceSubject(DeviceID, Utf8Text(caps.szPname))
                                  : DeviceSubject(DeviceID);
  wchar_t reason[MAXERRORLENGTH] = {};
  const bool worded =
      GetText(Result, reason, MAXERRORLENGTH) == MMSYSERR_NOERROR && reason[0] != L'\0';
  return OpenFailureText(Direction, subject, worded ? Utf8Text(reason) : ErrorNumberReason(Result));
}

}  // namespace

std::string WaveInOpenErrorText(UINT uDeviceID, MMRESULT Result) {
  return OpenErrorText<WAVEINCAPSW>(
      "input", uDeviceID, Result,
      [](UINT Id, WAVEINCAPSW* Caps, UINT Size) { return waveInGetDevCapsW(Id, Caps, Size); },
      [](MMRESULT Error, wchar_t* Text, UINT Size) {
        return waveInGetErrorTextW(Error, Text, Size);
      });
}

std::string WaveOutOpenErrorText(UINT uDeviceID, MMRESULT Result) {
  return OpenErrorText<WAVEOUTCAPSW>(
      "output", uDeviceID, Result,
      [](UINT Id, WAVEOUTCAPSW* Caps, UINT Size) { return waveOutGetDevCapsW(Id, Caps, Size); },
      [](MMRESULT Error, wchar_t* Text, UINT Size) {
        return waveOutGetErrorTextW(Error, Text, Size);
      });
}

// The system's devices hand every buffer back whatever happens to the sound behind them and say
// nothing of lost sound.
std::string WaveInFailure(HWAVEIN) {
  return {};
}

std::string WaveOutFailure(HWAVEOUT) {
  return {};
}

uint32_t WaveInXrunCount(HWAVEIN) {
  return 0;
}

uint32_t WaveOutXrunCount(HWAVEOUT) {
  return 0;
}
