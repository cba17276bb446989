/*
 * Builds the benchmarks' test sound, encodes it by calling the encoder library directly as a
 * reference, drives a recording chain to its end while serving synchronised calls, and times work
 * as best of rounds. BenchPcm's bytes feed EncodeDirect, where TFile and TEncoderCloser release
 * the descriptor and encoder context on every exit, thrown ones included. BestOfRounds yields the
 * TTiming values that PrintTiming and PrintRatio format.
 */
#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"

std::vector<uint8_t> BenchPcm() {
  const size_t frames = static_cast<size_t>(BenchRate) * BenchSeconds;
  std::vector<uint8_t> pcm(frames * 4);
  // A linear congruential generator from a fixed seed; unsigned arithmetic wraps modulo 2^32, so
  // every call yields the same sequence.
  uint32_t noise = 12345;
  auto put = [&](size_t At, double Value) {
    // Clamped before narrowing, as an out-of-range double converted to int16_t is undefined; the
    // left peak is 9000 + 4000 + 450 = 13450. Stored low byte first.
    const auto s =
        static_cast<uint16_t>(static_cast<int16_t>(std::clamp(Value, -32768.0, 32767.0)));
    pcm[At] = static_cast<uint8_t>(s & 0xFF);
    pcm[At + 1] = static_cast<uint8_t>(s >> 8);
  };
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / BenchRate;
    noise = noise * 1664525u + 1013904223u;
    // noise >> 16 spans 0 .. 65535, so this spans -1 .. just under 1, scaled to ±0.05 (±450 after
    // the 9000 below).
    const double n = (static_cast<int32_t>(noise >> 16) - 32768) / 32768.0 * 0.05;
    // Phase (300 + 40t)t gives an instantaneous frequency of 300 + 80t Hz: 300 Hz at the start,
    // 5100 Hz at 60 s.
    const double sweep = std::sin(2 * std::numbers::pi * (300 + 40 * t) * t);
    put(4 * i, 9000 * std::sin(2 * std::numbers::pi * 440 * t) + 4000 * sweep + 9000 * n);
    // The sweep enters the right channel negated, so the two channels differ in more than their
    // tones.
    put(4 * i + 2, 7000 * std::sin(2 * std::numbers::pi * 660 * t) - 4000 * sweep + 9000 * n);
  }
  return pcm;
}

namespace {

// An open file descriptor, closed when it goes.
class TFile {
 public:
  explicit TFile(int Fd) : Fd(Fd) {}
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile() {
    if (Fd >= 0) close(Fd);
  }
  const int Fd;
};

// The close call comes from the loaded call table, so the deleter has to carry it.
struct TEncoderCloser {
  int (*Close)(lame_t);
  void operator()(lame_global_struct* Context) const { Close(Context); }
};

}  // namespace

void EncodeDirect(const std::vector<uint8_t>& Pcm, const std::string& FileName,
                  TMP3BitRate BitRate) {
  if (!EncoderLibraryLoaded()) throw std::runtime_error("the encoder library is not loaded");
  const TEncoderCalls c = EncoderCalls();
  // Declared before the encoder, so it is destroyed after it: the encoder closes while the file is
  // still open.
  const TFile file(open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Fd < 0) throw std::runtime_error("cannot create " + FileName);
  const std::unique_ptr<lame_global_struct, TEncoderCloser> lame(c.lame_init(),
                                                                 TEncoderCloser{c.lame_close});
  if (!lame) throw std::runtime_error("the encoder could not start");
  // Four bytes to a 16-bit stereo frame.
  c.lame_set_num_samples(lame.get(), Pcm.size() / 4);
  c.lame_set_in_samplerate(lame.get(), BenchRate);
  c.lame_set_num_channels(lame.get(), 2);
  c.lame_set_brate(lame.get(), MP3BitRateKbps(BitRate));
  c.lame_init_params(lame.get());
  std::vector<unsigned char> mp3(TMP3Out::MP3BufferSize);
  const int mp3Size = static_cast<int>(mp3.size());
  auto writeOut = [&](int Count) {
    // Zero or negative counts write nothing; a short write raises.
    if (Count > 0 && write(file.Fd, mp3.data(), static_cast<size_t>(Count)) != Count)
      throw std::runtime_error("cannot write " + FileName);
  };
  // The encoder only reads the samples; its interface is not const-qualified.
  auto* samples = const_cast<uint8_t*>(Pcm.data());
  // The last step may be shorter than BlockSize; n / 4 frames are passed each time.
  for (size_t at = 0; at < Pcm.size(); at += TMP3Out::BlockSize) {
    const size_t n = std::min<size_t>(TMP3Out::BlockSize, Pcm.size() - at);
    writeOut(c.lame_encode_buffer_interleaved(lame.get(), reinterpret_cast<short*>(samples + at),
                                              static_cast<int>(n / 4), mp3.data(), mp3Size));
  }
  c.id3tag_init(lame.get());
  for (auto set : {c.id3tag_set_title, c.id3tag_set_artist, c.id3tag_set_album, c.id3tag_set_year,
                   c.id3tag_set_comment})
    set(lame.get(), "");
  c.id3tag_set_track(lame.get(), "");
  // The flushed tail is written last, after the tag texts are set.
  writeOut(c.lame_encode_flush(lame.get(), mp3.data(), mp3Size));
}

TBenchFiles::TBenchFiles(const std::string& Name)
    : Chain(std::filesystem::temp_directory_path() / (Name + "_chain.mp3")),
      Direct(std::filesystem::temp_directory_path() / (Name + "_direct.mp3")) {}

TBenchFiles::~TBenchFiles() {
  // The error_code overloads keep a missing file from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(Chain, ignored);
  std::filesystem::remove(Direct, ignored);
}

void RunToEnd(TACSOutput& Output, const std::function<void()>& Tick) {
  TRunEvents events(Output);
  Output.Run();
  // With Tick, waits last at most 50 ms each, so Tick runs at least that often until the end.
  if (Tick) {
    while (!events.Ended()) {
      CheckSynchronize(50);
      Tick();
    }
  } else {
    ServeSynchronizeUntil([&] { return events.Ended(); });
  }
  // Cleared here, before events goes out of scope, so the handlers set for this run do not stay on
  // Output.
  Output.OnDone = nullptr;
  Output.OnThreadException = nullptr;
  if (const std::string error = events.Error(); !error.empty())
    throw std::runtime_error("chain: " + error);
}

namespace {

double CpuNow() {
  timespec t{};
  // Counts CPU time of every thread in the process.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

std::vector<TTiming> BestOfRounds(int Rounds, const std::vector<std::function<void()>>& Works) {
  std::vector<TTiming> best(Works.size());
  for (int round = 0; round < Rounds; ++round) {
    for (size_t i = 0; i < Works.size(); ++i) {
      const auto wall = std::chrono::steady_clock::now();
      const double cpu = CpuNow();
      Works[i]();
      // TTiming starts at 1e9, so the first round always replaces it; with Rounds 0 every entry
      // stays 1e9.
      best[i].Cpu = std::min(best[i].Cpu, CpuNow() - cpu);
      best[i].Wall =
          std::min(best[i].Wall,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    }
  }
  return best;
}

void PrintBenchHeading(TMP3BitRate BitRate, int Rounds) {
  std::printf("%d s of %d Hz 16-bit stereo at %d kbit/s, best of %d rounds (wall / CPU)\n",
              BenchSeconds, BenchRate, MP3BitRateKbps(BitRate), Rounds);
}

void PrintTiming(const char* Label, const TTiming& Time, bool RealTime) {
  std::printf("  %-36s %8.2f / %8.2f ms", Label, Time.Wall * 1e3, Time.Cpu * 1e3);
  // For example, 60 s of sound in 0.5 s of wall time prints 120.0.
  if (RealTime)
    std::printf("  (%.1f / %.1f x real time)", BenchSeconds / Time.Wall, BenchSeconds / Time.Cpu);
  std::printf("\n");
}

void PrintRatio(const char* Label, const TTiming& A, const TTiming& B, double Goal) {
  // B's time over A's: A.Wall 2 s and B.Wall 1 s print 0.500.
  std::printf("  %-36s %8.3f / %8.3f     (goal: at least %.2f)\n", Label, B.Wall / A.Wall,
              B.Cpu / A.Cpu, Goal);
}
