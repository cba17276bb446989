// How long captured sound waits in memory before it reaches the file, measured from outside the
// program: `recorder --record FILE` records from a private PulseAudio, into whose
// captured sink this program plays silence and then a tone, the marker that places the file on
// the clock. Every few milliseconds the whole MP3 frames the growing file holds give the sound
// it holds; the wait at that moment is the time since that sound's last sample was recorded.
// Printed: the longest and the mean wait over 20 s of recording, next to the goal of half a
// second, and how often the program's capture device thread woke meanwhile. Also where the file
// lies on the clock: how long after the program's start (its exec) its first sample was
// recorded, and how far its end lies from the SIGINT that stops it 22 s in, each next to the
// goal of a fifth of a second.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RecorderProcess.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/TonePlayer.h"

namespace {

const TAlsaHome AlsaHome(PulseAsoundrc);

using Clock = std::chrono::steady_clock;
constexpr double GoalSeconds = 0.5, EndsGoalSeconds = 0.2;
constexpr int SamplesPerFrame = 1152;  // MPEG-1 Layer III

// Counts the whole MPEG-1 Layer III frames at the start of a growing file, reading only what is
// new at each call.
class TFrameCounter {
 public:
  explicit TFrameCounter(const std::string& Path) : FPath(Path) {}
  int Count() {
    std::ifstream in(FPath, std::ios::binary);
    in.seekg(0, std::ios::end);
    const int64_t size = in.tellg();
    while (size >= 0 && FOffset + 4 <= size) {
      uint8_t h[4];
      in.seekg(FOffset);
      if (!in.read(reinterpret_cast<char*>(h), 4)) break;
      if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA) break;  // not a frame: the tag, or torn
      static constexpr int Kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
      static constexpr int Rates[] = {44100, 48000, 32000};
      const int bitrate = (h[2] >> 4) & 15, rate = (h[2] >> 2) & 3;
      if (bitrate == 0 || bitrate == 15 || rate == 3) break;
      const int64_t length = 144000LL * Kbps[bitrate] / Rates[rate] + ((h[2] >> 1) & 1);
      if (FOffset + length > size) break;
      FOffset += length;
      ++FFrames;
    }
    return FFrames;
  }

 private:
  std::string FPath;
  int64_t FOffset = 0;
  int FFrames = 0;
};

struct TPoll {
  Clock::time_point At;
  int Frames;
};

}  // namespace

int main() {
  TPulseServer server;
  const std::string folder = MakeTempDir("bench-capture-delay");
  const std::string file = folder + "/take.mp3";
  TTonePlayer tone;
  const auto start = Clock::now();
  TChildProcess run({RECORDER_PATH, "--record", file}, {}, {"DISPLAY", "WAYLAND_DISPLAY"},
                    folder + "/out.txt", folder + "/out.txt");
  // The tone starts a second into the recording, after silence.
  std::this_thread::sleep_until(start + std::chrono::seconds(1));
  tone.StartTone();
  TFrameCounter counter(file);
  std::vector<TPoll> polls;
  uint64_t wakeupsFrom = 0;
  const auto from = start + std::chrono::seconds(2), to = start + std::chrono::seconds(22);
  while (Clock::now() < to) {
    if (wakeupsFrom == 0 && Clock::now() >= from) wakeupsFrom = ThreadWakeups(run.Pid(), "wave in");
    const int frames = counter.Count();
    if (Clock::now() >= from) polls.push_back({Clock::now(), frames});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const uint64_t wakeups = ThreadWakeups(run.Pid(), "wave in") - wakeupsFrom;
  const double wakeSeconds = SecondsBetween(from, Clock::now());
  const double signalled = SecondsBetween(start, Clock::now());
  kill(run.Pid(), SIGINT);
  if (run.WaitForExit(std::chrono::seconds(20)) != 0) {
    std::printf("  the recording failed\n");
    return 1;
  }
  // The whole file, decoded once: where the tone starts in it, and how its decoded length
  // relates to its frames.
  const TDecoded decoded = DecodeMp3(file);
  const TToneSpan span = FindToneSpan(decoded.Channel(0));
  const int allFrames = TFrameCounter(file).Count();
  if (span.First < 0 || !tone.ToneStart()) {
    std::printf("  the tone is not in the recording\n");
    return 1;
  }
  double longest = 0, sum = 0;
  for (const TPoll& p : polls) {
    const long held = decoded.Frames() - long(allFrames - p.Frames) * SamplesPerFrame;
    const double newest =
        SecondsBetween(*tone.ToneStart(), p.At) - double(held - span.First) / TTonePlayer::Rate;
    longest = std::max(longest, newest);
    sum += newest;
  }
  std::printf("20 s of 44100 Hz 16-bit stereo at 128 kbit/s, the file's growth read every 5 ms\n");
  std::printf("  longest wait of sound in memory:  %5.3f s  (goal %.1f s: %.2f of it)\n", longest,
              GoalSeconds, longest / GoalSeconds);
  std::printf("  mean wait:                        %5.3f s\n", sum / double(polls.size()));
  std::printf("  capture device thread wake-ups:   %5.1f per second\n",
              static_cast<double>(wakeups) / wakeSeconds);
  // The tone plays on to the end; the encoder's padding makes the end look up to a frame later.
  const double toneAt = SecondsBetween(start, *tone.ToneStart());
  const double begin = toneAt - double(span.First) / TTonePlayer::Rate;
  const double end = toneAt + double(decoded.Frames() - span.First) / TTonePlayer::Rate;
  std::printf("  the program's start to the first sample: %6.3f s  (goal %.1f s: %.2f of it)\n",
              begin, EndsGoalSeconds, begin / EndsGoalSeconds);
  std::printf("  the last sample from the SIGINT:         %+6.3f s  (goal within %.1f s)\n",
              end - signalled, EndsGoalSeconds);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
