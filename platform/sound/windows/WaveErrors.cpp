// What the program needs of the wave devices beyond the system's calls: why an open failed, and
// the running devices' failures and lost sound, which the system does not report.
#include <string>

#include "platform/sound/MMSystem.h"

namespace {

std::string Utf8(const wchar_t* Text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text, -1, text.data(), size, nullptr, nullptr);
  text.resize(static_cast<size_t>(size - 1));
  return text;
}

// "Cannot open the sound <direction> device <number> ("<name>"): <reason>", the name as the
// device's capabilities give it (left out for a device that does not answer) and the reason as
// the system words the result.
template <class TCaps, class TGetCaps, class TGetText>
std::string OpenErrorText(const char* Direction, UINT DeviceID, MMRESULT Result, TGetCaps GetCaps,
                          TGetText GetText) {
  if (Result == MMSYSERR_NOERROR) return {};
  std::string text =
      "Cannot open the sound " + std::string(Direction) + " device " + std::to_string(DeviceID);
  TCaps caps{};
  if (GetCaps(DeviceID, &caps, sizeof caps) == MMSYSERR_NOERROR)
    text += " (\"" + Utf8(caps.szPname) + "\")";
  wchar_t reason[MAXERRORLENGTH] = {};
  if (GetText(Result, reason, MAXERRORLENGTH) == MMSYSERR_NOERROR && reason[0] != L'\0')
    text += ": " + Utf8(reason);
  else
    text += ": error " + std::to_string(Result);
  return text;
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
