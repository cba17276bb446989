// Encodes the same 60 s of 44.1 kHz 16-bit stereo PCM at 128 kbit/s
//   (a) through a memory source -> TMP3Out chain, and
//   (b) by calling the encoder directly in a loop over 16384-byte blocks, writing to a file too,
// alternately for a few rounds, and prints the best time of each as a multiple of real time and
// the throughput ratio (a)/(b). The goal is a ratio of at least 0.98.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "audio/ACS_LAME.h"
#include "platform/rtl/Synchronize.h"
#include "tests/audio/AudioHarness.h"

namespace {

constexpr int Rate = 44100;
constexpr int Seconds = 60;
constexpr int Rounds = 7;
using Clock = std::chrono::steady_clock;

// Two tones with a slow sweep and a little noise, so the encoder has real work to do.
std::vector<uint8_t> TestPcm() {
  std::vector<uint8_t> pcm(static_cast<size_t>(Rate) * Seconds * 4);
  auto* s = reinterpret_cast<int16_t*>(pcm.data());
  uint32_t noise = 12345;
  for (size_t i = 0; i < pcm.size() / 4; ++i) {
    const double t = double(i) / Rate;
    noise = noise * 1664525u + 1013904223u;
    const double n = (int32_t(noise >> 16) - 32768) / 32768.0 * 0.05;
    const double sweep = std::sin(2 * std::numbers::pi * (300 + 40 * t) * t);
    s[2 * i] = int16_t(9000 * std::sin(2 * std::numbers::pi * 440 * t) + 4000 * sweep + 9000 * n);
    s[2 * i + 1] =
        int16_t(7000 * std::sin(2 * std::numbers::pi * 660 * t) - 4000 * sweep + 9000 * n);
  }
  return pcm;
}

double Chain(const std::vector<uint8_t>& Pcm, const std::string& FileName) {
  TMemorySource source(nullptr, Pcm);
  TMP3Out out(nullptr);
  out.SetInput(&source);
  out.SetFileName(FileName);
  bool done = false;
  out.OnDone = [&](TComponent*) { done = true; };
  out.OnThreadException = [](TComponent*, const Exception& E) {
    std::fprintf(stderr, "chain failed: %s\n", E.Message().c_str());
    std::exit(1);
  };
  const auto start = Clock::now();
  out.Run();
  ServeSynchronizeUntil([&] { return done; });
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Direct(std::vector<uint8_t>& Pcm, const std::string& FileName) {
  const TEncoderCalls c = EncoderCalls();
  std::vector<uint8_t> mp3(TMP3Out::MP3BufferSize);
  const int size = static_cast<int>(mp3.size());
  const auto start = Clock::now();
  const int fd = open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  lame_t ctx = c.lame_init();
  c.lame_set_num_samples(ctx, Pcm.size() / 4);
  c.lame_set_in_samplerate(ctx, Rate);
  c.lame_set_num_channels(ctx, 2);
  c.lame_set_brate(ctx, 128);
  c.lame_init_params(ctx);
  bool ok = fd >= 0;
  for (size_t at = 0; at < Pcm.size(); at += TMP3Out::BlockSize) {
    const size_t n = std::min<size_t>(TMP3Out::BlockSize, Pcm.size() - at);
    const int count = c.lame_encode_buffer_interleaved(
        ctx, reinterpret_cast<short*>(Pcm.data() + at), static_cast<int>(n / 4), mp3.data(), size);
    if (count > 0) ok &= write(fd, mp3.data(), static_cast<size_t>(count)) == count;
  }
  c.id3tag_init(ctx);
  for (auto set : {c.id3tag_set_title, c.id3tag_set_artist, c.id3tag_set_album, c.id3tag_set_year,
                   c.id3tag_set_comment})
    set(ctx, "");
  c.id3tag_set_track(ctx, "");
  const int count = c.lame_encode_flush(ctx, mp3.data(), size);
  if (count > 0) ok &= write(fd, mp3.data(), static_cast<size_t>(count)) == count;
  close(fd);
  c.lame_close(ctx);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "direct encoding could not write %s\n", FileName.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  SetMainThread();
  std::vector<uint8_t> pcm = TestPcm();
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string chainFile = dir + "/bench_mp3out_chain.mp3";
  const std::string directFile = dir + "/bench_mp3out_direct.mp3";
  try {
    TMP3Out keepLoaded(nullptr);  // holds the library for the direct runs too
    double chain = 1e9, direct = 1e9;
    for (int round = 0; round < Rounds; ++round) {
      chain = std::min(chain, Chain(pcm, chainFile));
      direct = std::min(direct, Direct(pcm, directFile));
    }
    std::printf("%d s of %d Hz 16-bit stereo at 128 kbit/s, best of %d rounds\n", Seconds, Rate,
                Rounds);
    std::printf("  (a) source -> TMP3Out chain: %.3f s, %.1f x real time\n", chain,
                Seconds / chain);
    std::printf("  (b) encoder called directly: %.3f s, %.1f x real time\n", direct,
                Seconds / direct);
    std::printf("  throughput ratio (a)/(b): %.3f (goal >= 0.98)\n", direct / chain);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
    return 1;
  }
  std::filesystem::remove(chainFile);
  std::filesystem::remove(directFile);
  return 0;
}
