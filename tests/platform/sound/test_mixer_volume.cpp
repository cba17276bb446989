// The aux, wave and MIDI volume services on a real ALSA mixer (MixerTestEnv.h).
#include <gtest/gtest.h>

#include <errno.h>  // program_invocation_short_name
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "tests/support/MixerTestEnv.h"
#include "tests/support/Wait.h"

namespace {

// Constructed during static initialisation, so before any test body runs; the server test further
// down kills and restarts the sound server through Env.Server.
TMixerEnv Env;  // before the first ALSA call

const char* Sink = MixerSink;
// A server volume (0..65536) as a 16-bit level.
WORD FromServer(long Value) {
  return static_cast<WORD>((Value * 0xFFFF + 32768) / 65536);
}
const char* Source = MixerSource;

// The server's clients that this program is (its mixers' connections), by their index: a mixer
// opened again is a new client. The short list names each client by its program.
std::vector<int> MixerClients() {
  // Each short line starts with the client's index, which atoi reads and stops at the first tab; a
  // line counts only when its last field is this program's short name.
  std::istringstream lines(RunForOutput("pactl list short clients"));
  std::vector<int> clients;
  for (std::string line; std::getline(lines, line);)
    if (line.ends_with(std::string("\t") + program_invocation_short_name))
      clients.push_back(std::atoi(line.c_str()));
  return clients;
}

TEST(MixerVolume, DevicesAndCapabilitiesFollowTheMixersElements) {
  ASSERT_GE(waveOutGetNumDevs(), 1u);
  ASSERT_GE(auxGetNumDevs(), 1u);
  ASSERT_GE(midiOutGetNumDevs(), 1u);
  WAVEOUTCAPSA wave;
  // Filling with 0xAB leaves no zero byte in szPname unless the call writes one, so the STREQ
  // check catches a name that was left unset.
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
  // A device index equal to the count is the first one out of range.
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
      // The low word is the left channel, scaled to 0..65536 and rounded: 0x7F00 (32512) becomes
      // 32512.496, then 32512, and 0xFFFF becomes 65536.
      const long left = std::lround((volume & 0xFFFF) * 65536.0 / 0xFFFF);
      const long right = std::lround((volume >> 16) * 65536.0 / 0xFFFF);
      // The server's value is polled through WaitUntil rather than read once.
      EXPECT_TRUE(WaitUntil([&] {
        return ServerVolume(c.Kind, c.Name) == std::pair{left, right};
      })) << std::hex
          << volume;
      // The sentinel makes a Get that returns success without writing fail the comparison.
      DWORD read = 0x12345678;
      ASSERT_EQ(c.Get(0, &read), MMSYSERR_NOERROR);
      EXPECT_EQ(read, volume);
    }
  }
}

TEST(MixerVolume, ReadsWhatTheServerWasSetToElsewhere) {
  SetServerVolume("sink", Sink, 65536, 0);
  // Left 32768 and right 65536 map back to 0x8000 and 0xFFFF, so the packed value is 0xFFFF8000.
  SetServerVolume("source", Source, 32768, 65536);
  DWORD wave = 0, aux = 0;
  EXPECT_TRUE(WaitUntil([&] {
    return waveOutGetVolume(0, &wave) == MMSYSERR_NOERROR && wave == 0x0000FFFFu &&
           auxGetVolume(0, &aux) == MMSYSERR_NOERROR && aux == 0xFFFF8000u;
  })) << std::hex
      << wave << " " << aux;
}

TEST(MixerVolume, AValueSetElsewhereIsReadThroughTheMixerAlreadyOpen) {
  // The set opens the wave mixer first, so the single client found next is that mixer's
  // connection.
  ASSERT_EQ(waveOutSetVolume(0, 0x20002000), MMSYSERR_NOERROR);
  const std::vector<int> clients = MixerClients();
  ASSERT_EQ(clients.size(), 1u);
  for (const long left : {65536L, 13107L}) {
    SetServerVolume("sink", Sink, left, 65536 - left);
    // For left 13107 this gives 0x3333 in the low word and FromServer(52429) = 0xCCCC in the high
    // word.
    const DWORD expected = FromServer(left) | DWORD(FromServer(65536 - left)) << 16;
    DWORD wave = 0;
    EXPECT_TRUE(WaitUntil([&] {
      return waveOutGetVolume(0, &wave) == MMSYSERR_NOERROR && wave == expected;
    })) << std::hex
        << wave;
  }
  // An unchanged client list shows that the new values were read without opening the mixer again.
  EXPECT_EQ(MixerClients(), clients);
}

// The server killed: the next call fails at once, cleanly, whatever the server's client library
// has noticed yet; a new server on the same socket is found once the retry delay has passed.
TEST(MixerVolume, AServerGoneFailsAtOnceAndOneStartedAgainIsFoundAfterTheDelay) {
  ASSERT_EQ(waveOutSetVolume(0, 0x30003000), MMSYSERR_NOERROR);
  ASSERT_GE(auxGetNumDevs(), 1u);  // the device list is taken while the server answers
  Env.Server.Kill();
  const auto gone = std::chrono::steady_clock::now();
  DWORD volume = 0x12345678;
  EXPECT_EQ(waveOutGetVolume(0, &volume), MMSYSERR_ERROR);
  // The failed get must leave the caller's value as it was.
  EXPECT_EQ(volume, 0x12345678u);
  EXPECT_EQ(auxGetVolume(0, &volume), MMSYSERR_ERROR);
  EXPECT_EQ(waveOutSetVolume(0, 0x10001000), MMSYSERR_ERROR);
  EXPECT_EQ(volume, 0x12345678u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  // The capabilities still answer without a server, but they offer no volume support.
  EXPECT_EQ(caps.dwSupport, 0u);

  Env.Server.Restart();
  SetServerVolume("sink", Sink, 0, 65536);
  // The wait is allowed the retry delay plus slack, and the check after it proves the value was
  // not found any sooner than that delay.
  EXPECT_TRUE(WaitUntil(
      [&] { return waveOutGetVolume(0, &volume) == MMSYSERR_NOERROR && volume == 0xFFFF0000u; },
      MixerRetryMs + 20000))
      << std::hex << volume;
  EXPECT_GE(std::chrono::steady_clock::now() - gone, std::chrono::milliseconds(MixerRetryMs));
  // Reconnecting leaves this program with one client, not the old one plus a new one.
  EXPECT_EQ(MixerClients().size(), 1u);
  ASSERT_EQ(waveOutSetVolume(0, 0x40004000), MMSYSERR_NOERROR);
  const long channel = std::lround(0x4000 * 65536.0 / 0xFFFF);
  EXPECT_TRUE(WaitUntil([&] { return ServerVolume("sink", Sink) == std::pair{channel, channel}; }));
}

// Calls from several threads at once share the open mixers.
TEST(MixerVolume, CallsFromSeveralThreadsAtOnceEachGetAWholeAnswer) {
  constexpr int Calls = 50;
  ASSERT_EQ(waveOutSetVolume(0, 0x30003000), MMSYSERR_NOERROR);
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so the counters need no lock.
  std::array<int, 4> failures{};
  for (size_t t = 0; t < failures.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < Calls; ++i) {
        DWORD volume = 0;
        // Writer threads alternate between two values by the parity of t+i.
        const bool even = (t + i) % 2 == 0;
        const MMRESULT result = t % 2 == 0 ? waveOutSetVolume(0, even ? 0x10001000 : 0x20002000)
                                           : waveOutGetVolume(0, &volume);
        if (result != MMSYSERR_NOERROR ||
            (t % 2 == 1 && volume != 0x10001000 && volume != 0x20002000 && volume != 0x30003000))
          ++failures[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, (std::array<int, 4>{}));
}

TEST(MixerVolume, MissingDevicesAndElementsAreRefusedWithoutTouchingTheValue) {
  DWORD volume = 0x12345678;
  // The MIDI device offers no volume, as its caps showed, so both calls are refused as not
  // supported.
  EXPECT_EQ(midiOutGetVolume(0, &volume), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(midiOutSetVolume(0, 0xFFFFFFFF), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(waveOutGetVolume(waveOutGetNumDevs(), &volume), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(auxSetVolume(auxGetNumDevs(), 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(volume, 0x12345678u);
  // A null output pointer is refused as an invalid parameter rather than written through.
  EXPECT_EQ(waveOutGetVolume(0, nullptr), MMSYSERR_INVALPARAM);
}

}  // namespace
