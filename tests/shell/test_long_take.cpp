// A take of more than 4 GiB of sound (6 h 46 min of 44.1 kHz 16-bit stereo) through the window's
// own chain and readout, in a child process (long_take_run) on the headless backend. The sound
// card is ALSA's null PCM, which delivers silence as fast as it is read. The encoder is a
// stand-in (lame_stream.c) that writes the bytes a constant-bit-rate stream of the samples would
// take: the real encoder needs minutes for that much sound, far beyond what one test may take,
// and what is checked here is what the program counts, not what the encoder makes of silence.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/RecordingFile.h"
#include "tests/support/RecorderProcess.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t BytesPerSecond = 44100 * 4;
constexpr int64_t Kbps = 64;  // the bit rate long_take_run chooses

// The length a readout shows, in seconds; -1 when it shows none.
int64_t ReadoutSeconds(const std::string& Caption) {
  long long h = 0, m = 0, s = 0;
  if (std::sscanf(Caption.c_str(), "%lld:%lld:%lld  ", &h, &m, &s) == 3)
    return h * 3600 + m * 60 + s;
  return -1;
}

TEST(LongTake, CountsReadoutAndFileGoOnPastTwoAndFourGiB) {
  const TTempFolder folder("recorder-long-take");
  const std::string take = folder.Path() + "/TempMP3.MP3", out = folder.Path() + "/out.txt",
                    err = folder.Path() + "/err.txt";
  const int64_t marks[] = {int64_t{1} << 31, int64_t{1} << 32};
  TChildProcess run({LONG_TAKE_RUN, take, std::to_string(marks[0]), std::to_string(marks[1])},
                    {"LD_LIBRARY_PATH=" + std::string(LAME_STREAM_DIR)}, {}, out, err);
  ASSERT_EQ(run.WaitForExit(280s), 0) << ReadText(err);

  std::ifstream lines(out);
  int64_t position = 0, shownSeconds = -1;
  std::string caption;
  for (const int64_t mark : marks) {
    SCOPED_TRACE(mark);
    std::string word;
    int64_t before = 0, after = 0;
    ASSERT_TRUE(lines >> word >> before >> after && word == "readout") << ReadText(out);
    std::getline(lines >> std::ws, caption);
    EXPECT_GT(before, mark);
    EXPECT_GE(after, before);
    // The length shown is the capture's Position at the tick, in whole seconds.
    shownSeconds = ReadoutSeconds(caption);
    EXPECT_GE(shownSeconds, before / BytesPerSecond) << caption;
    EXPECT_LE(shownSeconds, after / BytesPerSecond) << caption;
  }
  std::string word;
  ASSERT_TRUE(lines >> word >> position && word == "end") << ReadText(out);
  std::getline(lines >> std::ws, caption);
  EXPECT_GT(position, marks[1]);

  // Every sample pulled reached the encoder, and the file was finished: the stream of all of
  // them and the tag after it. The readout shows that file.
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(take));
  EXPECT_EQ(size, position / 4 * Kbps * 125 / 44100 + 128);
  std::ifstream file(take, std::ios::binary);
  std::string tag(3, '\0');
  file.seekg(-128, std::ios::end);
  ASSERT_TRUE(file.read(tag.data(), 3));
  EXPECT_EQ(tag, "TAG");
  EXPECT_EQ(caption, RecordingReadoutText(shownSeconds, size));
}

}  // namespace
