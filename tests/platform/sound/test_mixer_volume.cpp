// The aux, wave and MIDI volume services on a real ALSA mixer (MixerTestEnv.h).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/sound/MMSystem.h"
#include "tests/support/MixerTestEnv.h"
#include "tests/support/Wait.h"

namespace {

TMixerEnv Env;  // before the first ALSA call

const char* Sink = MixerSink;
const char* Source = MixerSource;

TEST(MixerVolume, DevicesAndCapabilitiesFollowTheMixersElements) {
  ASSERT_GE(waveOutGetNumDevs(), 1u);
  ASSERT_GE(auxGetNumDevs(), 1u);
  ASSERT_GE(midiOutGetNumDevs(), 1u);
  WAVEOUTCAPSA wave;
  std::memset(&wave, 0xAB, sizeof wave);
  ASSERT_EQ(waveOutGetDevCapsA(0, &wave, sizeof wave), MMSYSERR_NOERROR);
  EXPECT_STREQ(wave.szPname, "default");
  EXPECT_EQ(wave.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
  AUXCAPSA aux;
  ASSERT_EQ(auxGetDevCapsA(0, &aux, sizeof aux), MMSYSERR_NOERROR);
  EXPECT_EQ(aux.dwSupport, AUXCAPS_VOLUME | AUXCAPS_LRVOLUME);
  MIDIOUTCAPSA midi;
  ASSERT_EQ(midiOutGetDevCapsA(0, &midi, sizeof midi), MMSYSERR_NOERROR);
  EXPECT_EQ(midi.dwSupport & MIDICAPS_VOLUME, 0u);
  // A short record gets only its first bytes.
  std::array<uint8_t, sizeof(AUXCAPSA) + 4> bytes;
  bytes.fill(0xCD);
  ASSERT_EQ(auxGetDevCapsA(0, reinterpret_cast<AUXCAPSA*>(bytes.data()), 8), MMSYSERR_NOERROR);
  EXPECT_EQ(bytes[8], 0xCD);
  EXPECT_EQ(auxGetDevCapsA(auxGetNumDevs(), &aux, sizeof aux), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutGetDevCapsA(waveOutGetNumDevs(), &wave, sizeof wave), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiOutGetDevCapsA(0, nullptr, sizeof midi), MMSYSERR_INVALPARAM);
}

// Each channel travels on its own half of the value: 0..0xFFFF over the element's 0..65536.
TEST(MixerVolume, SettingReachesTheServerPerChannelAndReadsBackUnchanged) {
  struct TCase {
    MMRESULT (*Set)(UINT, DWORD);
    MMRESULT (*Get)(UINT, DWORD*);
    const char* Kind;
    const char* Name;
  };
  for (const TCase& c : {TCase{waveOutSetVolume, waveOutGetVolume, "sink", Sink},
                         TCase{auxSetVolume, auxGetVolume, "source", Source}}) {
    SCOPED_TRACE(c.Kind);
    for (DWORD volume : {0x0000FFFFu, 0x7F007F00u, 0xFFFF0000u, 0x64006400u}) {
      ASSERT_EQ(c.Set(0, volume), MMSYSERR_NOERROR);
      const long left = std::lround((volume & 0xFFFF) * 65536.0 / 0xFFFF);
      const long right = std::lround((volume >> 16) * 65536.0 / 0xFFFF);
      EXPECT_TRUE(WaitUntil([&] {
        return ServerVolume(c.Kind, c.Name) == std::pair{left, right};
      })) << std::hex
          << volume;
      DWORD read = 0x12345678;
      ASSERT_EQ(c.Get(0, &read), MMSYSERR_NOERROR);
      EXPECT_EQ(read, volume);
    }
  }
}

TEST(MixerVolume, ReadsWhatTheServerWasSetToElsewhere) {
  SetServerVolume("sink", Sink, 65536, 0);
  SetServerVolume("source", Source, 32768, 65536);
  DWORD wave = 0, aux = 0;
  EXPECT_TRUE(WaitUntil([&] {
    return waveOutGetVolume(0, &wave) == MMSYSERR_NOERROR && wave == 0x0000FFFFu &&
           auxGetVolume(0, &aux) == MMSYSERR_NOERROR && aux == 0xFFFF8000u;
  })) << std::hex
      << wave << " " << aux;
}

TEST(MixerVolume, MissingDevicesAndElementsAreRefusedWithoutTouchingTheValue) {
  DWORD volume = 0x12345678;
  EXPECT_EQ(midiOutGetVolume(0, &volume), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(midiOutSetVolume(0, 0xFFFFFFFF), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(waveOutGetVolume(waveOutGetNumDevs(), &volume), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(auxSetVolume(auxGetNumDevs(), 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(volume, 0x12345678u);
  EXPECT_EQ(waveOutGetVolume(0, nullptr), MMSYSERR_INVALPARAM);
}

}  // namespace
