// The base fixture of the end-to-end tests of the real program, for the window
// (tests/e2e/RecorderWindowTest.h) and for the command line: a folder of the test's own, a
// private PulseAudio whose default source is the monitor of the sink the test plays into, a tone
// played there, and the check that a recording holds that tone. Linux only.
//
// The folder is removed after a test that passed and kept (for its logs) after one that failed.
// The players are stopped and the server ended in TearDown; a derived fixture that keeps the
// program running ends it first. Nothing here waits beyond the server's start (TPulseServer).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Mp3Decode.h"
#include "tests/support/Signals.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/TestFiles.h"

// The ID3v1 tag at the end of a file: its title and artist, up to their first zero byte; empty
// when the file has no such tag.
struct TId3v1 {
  std::string Title, Artist;
};
inline TId3v1 ReadId3v1(const std::string& Path) {
  const std::vector<uint8_t> bytes = ReadBytes(Path);
  if (bytes.size() < 128) return {};
  const char* tag = reinterpret_cast<const char*>(bytes.data() + bytes.size() - 128);
  if (std::string(tag, 3) != "TAG") return {};
  const auto field = [&](int At) {
    std::string s(tag + At, 30);
    return s.substr(0, s.find('\0'));
  };
  return {field(3), field(33)};
}

class TRecorderE2ETest : public ::testing::Test {
 protected:
  static constexpr double ToneAmplitude = 12000;  // of 32767
  static constexpr int ToneRate = 44100;

  // FolderPrefix names the test's folder in /tmp; PlayedHz is the tone PlayTone plays.
  TRecorderE2ETest(const char* FolderPrefix, int PlayedHz)
      : FFolderPrefix(FolderPrefix), FPlayedHz(PlayedHz) {}

  void SetUp() override {
    Folder = MakeTempDir(FFolderPrefix);
    Server = std::make_unique<TPulseServer>();
  }
  void TearDown() override {
    Players.Stop();
    Server.reset();
    std::error_code ec;
    if (!HasFailure()) std::filesystem::remove_all(Folder, ec);
  }

  // Seconds of the tone, in both channels, played into the captured sink.
  void PlayTone(double Seconds = 30) { PlayToneInto("recorder_test_sink", FPlayedHz, Seconds); }
  // Seconds of a tone of Hz at the tone's level, in both channels, played into Sink.
  void PlayToneInto(const std::string& Sink, int Hz, double Seconds) {
    const std::string raw = Folder + "/" + Sink + "-" + std::to_string(Hz) + ".raw";
    const int frames = static_cast<int>(Seconds * ToneRate);
    WriteBytes(raw, SinePcm(ToneRate, frames, {double(Hz), double(Hz)},
                            {ToneAmplitude / 32767.0, ToneAmplitude / 32767.0}));
    Players.Add(Server->Play(raw, Sink));
  }

  // The file at Path decodes to 44.1 kHz stereo of MinSeconds to MaxSeconds whose sound is the
  // tone: looked for in the last FromEnd seconds, or past the first half second (the capture may
  // begin before the tone reaches the monitor) when FromEnd is 0. Tail receives the left channel
  // of the part looked at (empty when the file did not decode).
  void ExpectSoundOfTheTone(const std::string& Path, double MinSeconds, double MaxSeconds,
                            double FromEnd, std::vector<int16_t>& Tail) {
    Tail.clear();
    TDecoded d;
    ASSERT_NO_THROW(d = DecodeMp3(Path));
    EXPECT_EQ(d.Rate, ToneRate);
    ASSERT_EQ(d.Channels, 2);
    const double seconds = d.Frames() / double(ToneRate);
    EXPECT_GE(seconds, MinSeconds);
    EXPECT_LE(seconds, MaxSeconds);
    const std::vector<int16_t> left = d.Channel(0);
    const size_t from =
        FromEnd > 0 ? left.size() - std::min(left.size(), static_cast<size_t>(FromEnd * ToneRate))
                    : std::min<size_t>(left.size() / 2, ToneRate / 2);
    Tail.assign(left.begin() + static_cast<long>(from), left.end());
    EXPECT_GT(ToneShare(Tail, FPlayedHz, ToneRate), 0.9);
    EXPECT_GT(Rms(left, from, left.size() - from), ToneAmplitude / std::sqrt(2.0) * 0.8);
  }

  std::string Folder;
  std::unique_ptr<TPulseServer> Server;
  TPlayers Players;

 private:
  const char* FFolderPrefix;
  int FPlayedHz;
};
