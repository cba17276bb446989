// The capture sources of Windows: the wave input devices, by the names their capabilities give,
// and the open of one by that name.
#include "platform/sound/SoundInputs.h"

#include <algorithm>

#include "platform/rtl/WideText.h"
#include "platform/sound/MMSystem.h"
#include "platform/sound/OpenErrors.h"

namespace {

// The mapper's message that tells which device it records from (mmddk.h, which the program does
// not otherwise need).
constexpr UINT MapperPreferredGet = 0x2015;  // DRVM_MAPPER_PREFERRED_GET

// The devices' names by device number, each made unique: a name that an earlier device has
// already gets " #2", " #3" and so on.
std::vector<std::string> DeviceNames() {
  std::vector<std::string> names;
  const UINT count = waveInGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    WAVEINCAPSW caps{};
    std::string name = waveInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR
                           ? Utf8Text(caps.szPname)
                           : std::string();
    const std::string base = name;
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n)
      name = base + " #" + std::to_string(n);
    names.push_back(name);
  }
  return names;
}

// The device the mapper records from; -1 when it does not tell.
int PreferredDevice() {
  DWORD id = 0, flags = 0;
  if (waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                    MapperPreferredGet, reinterpret_cast<DWORD_PTR>(&id),
                    reinterpret_cast<DWORD_PTR>(&flags)) != MMSYSERR_NOERROR ||
      id == static_cast<DWORD>(-1))
    return -1;
  return static_cast<int>(id);
}

thread_local std::string LastSourceOpenError;

}  // namespace

void StartSoundInputs() {}

// The devices are asked at once: the system answers without a server in between.
std::vector<TSoundInput> ListSoundInputs(bool) {
  const std::vector<std::string> names = DeviceNames();
  std::vector<TSoundInput> inputs{{"default", "", false}};
  const int preferred = PreferredDevice();
  if (preferred >= 0 && preferred < static_cast<int>(names.size()))
    inputs.front().Description = names[static_cast<size_t>(preferred)];
  for (const std::string& name : names) inputs.push_back({name, name, false});
  return inputs;
}

bool SoundInputExists(const std::string& Name) {
  const std::vector<std::string> names = DeviceNames();
  return Name == "default" || std::find(names.begin(), names.end(), Name) != names.end();
}

MMRESULT waveInOpenSource(HWAVEIN* phwi, const std::string& Source, const WAVEFORMATEX* pwfx,
                          DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
  LastSourceOpenError.clear();
  if (phwi == nullptr) return MMSYSERR_INVALPARAM;
  *phwi = nullptr;
  UINT id = WAVE_MAPPER;
  if (Source != "default") {
    const std::vector<std::string> names = DeviceNames();
    const auto at = std::find(names.begin(), names.end(), Source);
    if (Source.empty() || at == names.end()) {
      LastSourceOpenError = OpenFailureText("input", SourceSubject(Source), NoSuchSourceReason);
      return MMSYSERR_BADDEVICEID;
    }
    id = static_cast<UINT>(at - names.begin());
  }
  const MMRESULT result = waveInOpen(phwi, id, pwfx, dwCallback, dwInstance, fdwOpen);
  if (result != MMSYSERR_NOERROR) {
    *phwi = nullptr;
    wchar_t reason[MAXERRORLENGTH] = {};
    const bool worded = waveInGetErrorTextW(result, reason, MAXERRORLENGTH) == MMSYSERR_NOERROR &&
                        reason[0] != L'\0';
    LastSourceOpenError = OpenFailureText("input", SourceSubject(Source),
                                          worded ? Utf8Text(reason) : ErrorNumberReason(result));
  }
  return result;
}

std::string WaveInSourceOpenErrorText(const std::string& Source, MMRESULT Result) {
  if (Result == MMSYSERR_NOERROR) return {};
  if (!LastSourceOpenError.empty()) return LastSourceOpenError;
  return OpenFailureText("input", SourceSubject(Source), ErrorNumberReason(Result));
}
