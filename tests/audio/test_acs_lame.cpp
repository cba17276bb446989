// The MP3 output and the encoder binding, checked by decoding what was written with a real
// decoder and by the files and errors a run leaves behind. On Windows the encoder library is
// the tests' lame_enc.dll (tests/windows/lame_enc); the cases that run programs with stand-in
// libraries or file size limits are Linux's.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio/ACS_LAME.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/Mp3Decode.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

class MP3OutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();  // the test's thread serves the synchronised calls
  }
  std::string Path(const std::string& Name) const { return Dir.Path() + "/" + Name; }

  const TTempFolder Dir{"mp3out"};
};

// What one run of an output ended with.
struct TRunResult {
  int Dones = 0;
  int Errors = 0;
  std::string Error;
  bool ErrorOnMain = false;  // the error came on the main thread (the test's)
};

// Starts the output and waits until the run is over, serving the synchronised calls meanwhile.
TRunResult RunToEnd(TMP3Out& Out) {
  const TRunEvents events(Out);
  Out.Run();
  EXPECT_TRUE(WaitUntil([&] { return events.Ended() && Out.Status() == 2; }));
  return {events.Dones(), events.Errors(), events.Error(), events.ErrorOnMain()};
}

struct TEncodeSettings {
  int Channels = 2;
  int Rate = 44100;
  TMP3BitRate BitRate = br128;
  int32_t Chunk = 16384;
};

// Encodes Pcm through a memory source into FileName and returns the file's bytes.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& Pcm, const std::string& FileName,
                            TEncodeSettings S = {}) {
  TMemorySource source(nullptr, Pcm, 16, S.Channels, S.Rate);
  source.Chunk = S.Chunk;
  TMP3Out out(nullptr);
  out.SetInput(&source);
  out.SetFileName(FileName);
  out.SetBitRate(S.BitRate);
  const TRunResult r = RunToEnd(out);
  EXPECT_EQ(r.Dones, 1);
  EXPECT_EQ(r.Errors, 0) << r.Error;
  return ReadBytes(FileName);
}

// A decoded channel against the sine it was encoded from: same frequency (correlation at the
// encoder's delay) and same level.
void ExpectSameTone(const std::vector<int16_t>& In, const std::vector<int16_t>& Out) {
  const size_t from = 4410, window = 4096;
  ASSERT_GT(Out.size(), In.size() / 2);
  const size_t lag = BestLag(In, Out, from, window, 3000);
  const size_t count = In.size() - from - 4000;
  EXPECT_GT(Correlation(In, Out, from, count, lag), 0.99);
  const double ratio = Rms(Out, from + lag, count) / Rms(In, from, count);
  EXPECT_NEAR(ratio, 1.0, 0.06);
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& Pcm, int Channels, int Channel) {
  std::vector<int16_t> out;
  const auto* s = reinterpret_cast<const int16_t*>(Pcm.data());
  for (size_t i = static_cast<size_t>(Channel); i < Pcm.size() / 2; i += Channels)
    out.push_back(s[i]);
  return out;
}

TEST_F(MP3OutTest, StereoToneComesBackAtTheSameFrequencyAndLevel) {
  // Different tones and levels per channel, so that a swap or a mix would show.
  const auto pcm = SinePcm(44100, 2 * 44100, {440, 1000}, {0.5, 0.25});
  Encode(pcm, Path("tone.mp3"));
  const TDecoded d = DecodeMp3(Path("tone.mp3"));
  ASSERT_EQ(d.Channels, 2);
  ASSERT_EQ(d.Rate, 44100);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    ExpectSameTone(Samples(pcm, 2, c), d.Channel(c));
  }
}

TEST_F(MP3OutTest, MonoInputGivesTwoIdenticalChannels) {
  const auto pcm = SinePcm(44100, 44100, {1000}, {0.5});
  Encode(pcm, Path("mono.mp3"), {.Channels = 1});
  const TDecoded d = DecodeMp3(Path("mono.mp3"));
  ASSERT_EQ(d.Channels, 2);
  EXPECT_EQ(d.Channel(0), d.Channel(1));
  ExpectSameTone(Samples(pcm, 1, 0), d.Channel(0));
}

TEST_F(MP3OutTest, BitRateReachesTheStream) {
  const auto pcm = SinePcm(44100, 44100, {440, 660}, {0.5, 0.5});
  for (auto [rate, kbps] : {std::pair{br64, 64}, {br128, 128}, {br320, 320}}) {
    SCOPED_TRACE(kbps);
    Encode(pcm, Path("rate.mp3"), {.BitRate = rate});
    const TDecoded d = DecodeMp3(Path("rate.mp3"));
    ASSERT_FALSE(d.BitRates.empty());
    for (int b : d.BitRates) ASSERT_EQ(b, kbps);
  }
}

TEST_F(MP3OutTest, UnsuitableSettingsAreTheEncodersMatter) {
  // 320 kbit/s does not exist at 8000 Hz: the value is handed over as it is and the encoder
  // settles on a rate of its own; the run goes through.
  Encode(SinePcm(8000, 8000, {440, 440}, {0.5, 0.5}), Path("8k.mp3"),
         {.Rate = 8000, .BitRate = br320});
  const TDecoded d = DecodeMp3(Path("8k.mp3"));
  EXPECT_EQ(d.Rate, 8000);
  EXPECT_GE(d.Frames(), 8000);

  // A rate the encoder refuses makes its encode and flush calls fail: the run ends after the
  // first pull as if the input had run dry, and nothing is written.
  TMemorySource source(nullptr, SinePcm(44100, 44100, {440, 440}, {0.5, 0.5}), 16, 2, 1);
  TMP3Out out(nullptr);
  out.SetInput(&source);
  out.SetFileName(Path("refused.mp3"));
  const TRunResult r = RunToEnd(out);
  EXPECT_EQ(r.Dones, 1);
  EXPECT_EQ(r.Errors, 0) << r.Error;
  EXPECT_EQ(source.Position(), TMP3Out::BlockSize);
  EXPECT_EQ(source.Flushes, 1);
  EXPECT_TRUE(ReadBytes(Path("refused.mp3")).empty());
}

TEST_F(MP3OutTest, TagAtTheEndCarriesTheSixTexts) {
  TMemorySource source(nullptr, SinePcm(44100, 11025, {440, 440}, {0.3, 0.3}));
  TMP3Out out(nullptr);
  out.SetInput(&source);
  out.SetFileName(Path("tag.mp3"));
  out.SetId3TagTitle("Morning take");
  out.SetId3TagAlbum("Field notes");
  out.SetId3TagYear("2024");
  out.SetId3TagTrack("7");
  // Artist and comment stay empty.
  ASSERT_EQ(RunToEnd(out).Dones, 1);

  const auto bytes = ReadBytes(Path("tag.mp3"));
  ASSERT_GE(bytes.size(), 128u);
  const std::string tag(bytes.end() - 128, bytes.end());
  auto field = [&](size_t at, size_t len) {
    const std::string f = tag.substr(at, len);
    return f.substr(0, f.find('\0'));
  };
  EXPECT_EQ(tag.substr(0, 3), "TAG");
  EXPECT_EQ(field(3, 30), "Morning take");
  EXPECT_EQ(field(33, 30), "");
  EXPECT_EQ(field(63, 30), "Field notes");
  EXPECT_EQ(field(93, 4), "2024");
  EXPECT_EQ(field(97, 28), "");
  EXPECT_EQ(tag[125], '\0');  // a track number follows the comment
  EXPECT_EQ(tag[126], 7);
  // The stream itself is still whole.
  EXPECT_GT(DecodeMp3(Path("tag.mp3")).Frames(), 11025);
}

// The ID3v1 tag at the end of a file: the text of a field, up to its first zero byte.
std::string TagField(const std::vector<uint8_t>& Bytes, size_t At, size_t Length) {
  if (Bytes.size() < 128) return "<no tag>";
  const std::string tag(Bytes.end() - 128, Bytes.end());
  if (!tag.starts_with("TAG")) return "<no tag>";
  const std::string f = tag.substr(At, Length);
  return f.substr(0, f.find('\0'));
}

TEST_F(MP3OutTest, TagTextsSetDuringARunReachThatRunsFile) {
  TMemorySource source(nullptr);
  source.Endless = true;
  source.Chunk = 4096;
  TMP3Out out(nullptr);
  out.SetInput(&source);
  out.SetFileName(Path("late.mp3"));
  out.SetId3TagTitle("set before the run");
  std::atomic<bool> done{false};
  out.OnDone = [&](TComponent*) { done = true; };
  out.Run();
  ASSERT_TRUE(WaitUntil([&] { return source.Position() >= 16 * 4096; }));
  out.SetId3TagTitle("Evening take");
  // Set before the stop too: the worker may finish the file before the loop below first runs.
  out.SetId3TagArtist("First");
  out.Stop();
  // The texts keep changing on this thread while the worker finishes the file: the tag holds one
  // whole text or the other.
  int turn = 0;
  ASSERT_TRUE(WaitUntil([&] {
    out.SetId3TagArtist(++turn % 2 == 0 ? "First" : "Second, a longer name");
    return done.load() && out.Status() == 2;
  }));
  const auto bytes = ReadBytes(Path("late.mp3"));
  EXPECT_EQ(TagField(bytes, 3, 30), "Evening take");
  const std::string artist = TagField(bytes, 33, 30);
  EXPECT_TRUE(artist == "First" || artist == "Second, a longer name") << artist;
}

TEST_F(MP3OutTest, AnInputErrorEndsTheRunWithAFinishedFile) {
  TMemorySource source(nullptr, SinePcm(44100, 44100, {440, 440}, {0.5, 0.5}));
  source.FailAt = 8 * TMP3Out::BlockSize;
  TMP3Out out(nullptr);
  out.SetInput(&source);
  out.SetFileName(Path("cut.mp3"));
  out.SetId3TagTitle("cut short");
  const TRunResult r = RunToEnd(out);
  EXPECT_EQ(r.Errors, 1);
  EXPECT_EQ(r.Error, "source failed");
  EXPECT_EQ(r.Dones, 0);
  EXPECT_EQ(source.Flushes, 1);
  // The sound pulled before the error is all there, flushed, and the tag follows it.
  const auto bytes = ReadBytes(Path("cut.mp3"));
  EXPECT_EQ(TagField(bytes, 3, 30), "cut short");
  const int frames = DecodeMp3(Path("cut.mp3")).Frames();
  EXPECT_GE(frames, 8 * TMP3Out::BlockSize / 4);
  EXPECT_LT(frames, 44100);
  EXPECT_NO_THROW(TFileStream(Path("cut.mp3"), fmCreate));
}

// An output that pulled nothing leaves what the encoder's flush alone returns.
std::vector<uint8_t> FlushOnly() {
  const TEncoderCalls c = EncoderCalls();
  lame_t ctx = c.lame_init();
  c.lame_set_in_samplerate(ctx, 44100);
  c.lame_set_num_channels(ctx, 2);
  c.lame_set_brate(ctx, 128);
  c.lame_init_params(ctx);
  c.id3tag_init(ctx);
  for (auto set : {c.id3tag_set_title, c.id3tag_set_artist, c.id3tag_set_album, c.id3tag_set_year,
                   c.id3tag_set_comment})
    set(ctx, "");
  c.id3tag_set_track(ctx, "");
  std::vector<uint8_t> buf(TMP3Out::MP3BufferSize);
  const int n = c.lame_encode_flush(ctx, buf.data(), static_cast<int>(buf.size()));
  c.lame_close(ctx);
  buf.resize(static_cast<size_t>(std::max(n, 0)));
  return buf;
}

TEST_F(MP3OutTest, RunWithoutSoundLeavesWhatTheFlushReturns) {
  // A stop taken before the first pull (asked from the first progress report, which comes
  // before the first DoOutput), and an input with nothing in it.
  TMemorySource endless(nullptr);
  endless.Endless = true;
  TMemorySource empty(nullptr, {});
  TMP3Out out(nullptr);
  const std::vector<uint8_t> expected = FlushOnly();
  ASSERT_FALSE(expected.empty());

  out.SetFileName(Path("stopped.mp3"));
  out.SetInput(&endless);
  out.OnProgress = [&](TComponent*) { out.Stop(); };
  EXPECT_EQ(RunToEnd(out).Dones, 1);
  EXPECT_EQ(endless.Position(), 0);
  EXPECT_EQ(endless.Flushes, 1);
  EXPECT_EQ(ReadBytes(Path("stopped.mp3")), expected);

  out.OnProgress = nullptr;
  out.SetFileName(Path("empty.mp3"));
  out.SetInput(&empty);
  EXPECT_EQ(RunToEnd(out).Dones, 1);
  EXPECT_EQ(empty.Flushes, 1);
  EXPECT_EQ(ReadBytes(Path("empty.mp3")), expected);
}

TEST_F(MP3OutTest, AFrameCutShortAtTheEndOfTheInputIsNotEncoded) {
  // Input that ends inside a frame gives the same file as input that stops at the frame's start.
  const auto tone = SinePcm(44100, 2000, {440, 880}, {0.5, 0.5});
  struct TCase {
    int Channels;
    size_t Whole, Extra;
  };
  for (const TCase& k :
       {TCase{2, 4000, 1}, TCase{2, 4000, 2}, TCase{2, 4000, 3}, TCase{1, 2000, 1}}) {
    SCOPED_TRACE(testing::Message() << k.Channels << " channels, " << k.Extra << " extra");
    std::vector<uint8_t> whole(tone.begin(), tone.begin() + static_cast<long>(k.Whole));
    std::vector<uint8_t> ragged(tone.begin(), tone.begin() + static_cast<long>(k.Whole + k.Extra));
    const auto a = Encode(whole, Path("whole.mp3"), {.Channels = k.Channels});
    const auto b = Encode(ragged, Path("ragged.mp3"), {.Channels = k.Channels});
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
}

TEST_F(MP3OutTest, PullsThatEndInsideASampleFrameLoseNothing) {
  // 4098-byte pulls of a stereo tone end half-way through a frame on every other pull; the
  // partial frame is completed by the next pull, so left and right stay in place.
  const auto stereo = SinePcm(44100, 2 * 44100, {440, 1000}, {0.5, 0.25});
  Encode(stereo, Path("ragged.mp3"), {.Chunk = 4098});
  const TDecoded d = DecodeMp3(Path("ragged.mp3"));
  ASSERT_EQ(d.Channels, 2);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    ExpectSameTone(Samples(stereo, 2, c), d.Channel(c));
  }
  // The stream is the one that pulls on frame boundaries give, for stereo and for mono.
  EXPECT_EQ(ReadBytes(Path("ragged.mp3")), Encode(stereo, Path("whole.mp3"), {.Chunk = 4096}));
  const auto mono = SinePcm(44100, 44100, {1000}, {0.5});
  EXPECT_EQ(Encode(mono, Path("ragged.mp3"), {.Channels = 1, .Chunk = 4097}),
            Encode(mono, Path("whole.mp3"), {.Channels = 1, .Chunk = 4096}));
}

TEST_F(MP3OutTest, EveryRunReplacesTheFileAndHoldsItExclusively) {
  const auto longer = SinePcm(44100, 2 * 44100, {440, 440}, {0.5, 0.5});
  const auto shorter = SinePcm(44100, 4410, {440, 440}, {0.5, 0.5});
  const auto expected = Encode(shorter, Path("alone.mp3"));

  TMemorySource first(nullptr, longer), second(nullptr, shorter);
  TMP3Out out(nullptr);
  out.SetFileName(Path("take.mp3"));
  out.SetInput(&first);
  // While the run holds the file, a second writer is refused and empties nothing.
  std::atomic<bool> refused{false};
  std::atomic<int64_t> sizeSeen{-1};
  out.OnProgress = [&](TComponent*) {
    if (first.Position() < 8 * 16384 || sizeSeen >= 0) return;
    sizeSeen = static_cast<int64_t>(std::filesystem::file_size(FsPath(Path("take.mp3"))));
    try {
      TFileStream other(Path("take.mp3"), fmCreate);
    } catch (const EFCreateError& E) {
      refused = std::string(E.what()).starts_with("Cannot create file");
    }
  };
  ASSERT_EQ(RunToEnd(out).Dones, 1);
  EXPECT_TRUE(refused);
  EXPECT_GT(sizeSeen, 0);
  EXPECT_GT(ReadBytes(Path("take.mp3")).size(), static_cast<size_t>(sizeSeen.load()));

  out.OnProgress = nullptr;
  out.SetInput(&second);
  ASSERT_EQ(RunToEnd(out).Dones, 1);
  EXPECT_EQ(ReadBytes(Path("take.mp3")), expected);
}

TEST_F(MP3OutTest, FailedStartIsReportedOnTheCallerAndLeavesNothingOpen) {
  // The input opens before the file is created: an input that fails leaves the file (here an
  // earlier take) byte for byte as it was; a file that cannot be created closes the input again.
  struct TCase {
    std::string FileName;
    bool FailInit;
    std::string Message;
    int Inits;
  };
  const std::string missing = Path("no/such/folder/out.mp3");
  const std::vector<uint8_t> take =
      Encode(SinePcm(44100, 44100, {440, 660}, {0.5, 0.5}), Path("take.mp3"));
  ASSERT_GT(take.size(), 1000u);
  for (const TCase& k : {
           TCase{"", false, "File name is not assigned.", 0},
           TCase{missing, false, CannotCreateMessage(missing, NoSuchFolderReason()), 1},
           TCase{Path("take.mp3"), true, "init failed", 0},
       }) {
    SCOPED_TRACE(k.Message);
    TMemorySource source(nullptr, std::vector<uint8_t>(4096));
    source.FailInit = k.FailInit;
    TMP3Out out(nullptr);
    out.SetInput(&source);
    out.SetFileName(k.FileName);
    int dones = 0, errors = 0;
    std::string message;
    std::thread::id thread;
    out.OnDone = [&](TComponent*) { ++dones; };
    out.OnThreadException = [&](TComponent* Sender, const Exception& E) {
      EXPECT_EQ(Sender, &out);
      ++errors;
      message = E.Message();
      thread = std::this_thread::get_id();
    };
    out.Run();  // reports, does not raise
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(message, k.Message);
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(out.Status(), 2);
    EXPECT_EQ(source.Inits, k.Inits);
    EXPECT_EQ(source.Flushes, k.Inits) << "an input opened for the run is closed again";
    EXPECT_FALSE(source.Busy());
    if (k.FailInit) {
      EXPECT_EQ(ReadBytes(k.FileName), take) << "the earlier take was touched";
      // Nothing holds the file: another writer may take it.
      EXPECT_NO_THROW(TFileStream(k.FileName, fmCreate));
    }
    CheckSynchronize(0);
    EXPECT_EQ(dones, 0);
  }
}

#ifndef _WIN32
TEST_F(MP3OutTest, FailedWriteEndsTheRunAndKeepsWhatWasWritten) {
  const auto pcm = SinePcm(44100, 3 * 44100, {440, 660}, {0.5, 0.5});
  const auto complete = Encode(pcm, Path("complete.mp3"));
  ASSERT_GT(complete.size(), 20000u);

  // A file-size limit below what the run writes stands for a full disk; a write past it fails
  // with EFBIG instead of raising the signal. Half the size stops a step's write; one byte short
  // stops only the last write, of the flush and the tag, when all the sound was pulled.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  struct TCase {
    rlim_t Limit;
    bool AllPulled;
  };
  for (const TCase& k : {TCase{complete.size() / 2, false}, TCase{complete.size() - 1, true}}) {
    const rlim_t limit = k.Limit;
    SCOPED_TRACE(limit);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    TMemorySource source(nullptr, pcm);
    TRunResult r;
    {
      TMP3Out out(nullptr);
      out.SetInput(&source);
      out.SetFileName(Path("full.mp3"));
      r = RunToEnd(out);
      EXPECT_EQ(out.Status(), 2);
    }
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(r.Errors, 1);
    EXPECT_EQ(r.Dones, 0);
    EXPECT_EQ(r.Error, "Cannot write to file \"" + Path("full.mp3") + "\". File too large");
    EXPECT_FALSE(r.ErrorOnMain);
    EXPECT_EQ(source.Flushes, 1);
    // A step whose write fails stops the pulling; the last write fails after all was pulled.
    EXPECT_EQ(source.Position() == static_cast<int32_t>(pcm.size()), k.AllPulled);
    const auto kept = ReadBytes(Path("full.mp3"));
    ASSERT_EQ(kept.size(), limit);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), complete.begin()));
    EXPECT_NO_THROW(TFileStream(Path("full.mp3"), fmCreate));  // the file was let go
  }
  sigaction(SIGXFSZ, &old, nullptr);
}

#endif

TEST_F(MP3OutTest, LibraryStaysLoadedWhileAnyOutputHoldsIt) {
  auto* first = new TMP3Out(nullptr);
  ASSERT_TRUE(EncoderLibraryLoaded());
  const HMODULE handle = EncoderLibraryHandle();
  int resolved = 0;
  for (int i = 0; i < EncoderEntryCount; ++i) resolved += EncoderEntry(i) != nullptr;
  EXPECT_EQ(resolved, EncoderEntryCount);

  {
    TMP3Out second(nullptr);  // takes the loaded library as it is
    EXPECT_EQ(EncoderLibraryHandle(), handle);
    delete first;  // the second output still encodes
    EXPECT_TRUE(EncoderLibraryLoaded());
    TMemorySource source(nullptr, SinePcm(44100, 22050, {440, 440}, {0.5, 0.5}));
    second.SetInput(&source);
    second.SetFileName(Path("second.mp3"));
    EXPECT_EQ(RunToEnd(second).Dones, 1);
    EXPECT_GT(DecodeMp3(Path("second.mp3")).Frames(), 22050);
  }
  EXPECT_FALSE(EncoderLibraryLoaded());
  EXPECT_EQ(EncoderLibraryHandle(), nullptr);
  EXPECT_EQ(EncoderEntry(0), nullptr);
  EXPECT_EQ(EncoderCalls().lame_init, nullptr);
  UnloadEncoderLibrary();  // nothing held: changes nothing

  TMP3Out again(nullptr);  // loads and resolves afresh
  EXPECT_TRUE(EncoderLibraryLoaded());
  for (int i = 0; i < EncoderEntryCount; ++i) ASSERT_NE(EncoderEntry(i), nullptr) << i;
}

TEST_F(MP3OutTest, DestroyingARunningOutputDropsTheRun) {
  TMemorySource source(nullptr, SinePcm(44100, 60 * 44100, {440, 440}, {0.5, 0.5}));
  source.Chunk = 4096;
  auto* out = new TMP3Out(nullptr);
  out->SetInput(&source);
  out->SetFileName(Path("dropped.mp3"));
  out->SetId3TagTitle("never written");
  out->Run();
  ASSERT_TRUE(WaitUntil([&] { return source.Position() >= 64 * 4096; }));
  delete out;  // ends the worker, releases the encoder and the file, unloads the library
  EXPECT_FALSE(EncoderLibraryLoaded());
  EXPECT_EQ(source.Flushes, 0);
  const auto bytes = ReadBytes(Path("dropped.mp3"));
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_NE(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
  // The file is free again.
  EXPECT_NO_THROW(TFileStream(Path("dropped.mp3"), fmCreate));
}

#ifndef _WIN32
// Runs Program with Args and the environment less LD_LIBRARY_PATH, plus ExtraEnv
// ("NAME=value" entries); returns what it printed. Expects it to exit with 0.
std::string RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                       const std::vector<std::string>& ExtraEnv) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string(*e).starts_with("LD_LIBRARY_PATH=")) env.emplace_back(*e);
  env.insert(env.end(), ExtraEnv.begin(), ExtraEnv.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{Program};
  args.insert(args.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, Program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  return text;
}

// Runs the probe program with LD_LIBRARY_PATH set to LibraryDir (when given).
std::string RunProbe(const std::string& LibraryDir, const std::string& FileName) {
  std::vector<std::string> env;
  if (!LibraryDir.empty()) env.push_back("LD_LIBRARY_PATH=" + LibraryDir);
  return RunProgram(LAME_PROBE, {FileName}, env);
}

TEST_F(MP3OutTest, EncoderIsHandedTheInputsFormatAndTheRunsLength) {
  // Against a stand-in library that records its calls: what reaches the encoder never shows in
  // the stream itself (the expected length), or shows only as the encoder's own choice (a bit
  // rate that does not suit the sample rate).
  struct TCase {
    std::string Run;  // bits,channels,rate,bitrate ordinal,size in bytes (-1: open length)
    std::vector<std::string> Calls;
  };
  const std::vector<std::string> finish = {
      "id3tag_init",           "id3tag_set_title []",     "id3tag_set_artist []",
      "id3tag_set_album []",   "id3tag_set_year []",      "id3tag_set_track []",
      "id3tag_set_comment []", "lame_encode_flush 17440", "lame_close"};
  auto calls = [&](std::vector<std::string> Start, std::vector<std::string> Steps) {
    std::vector<std::string> all{"run", "lame_init"};
    all.insert(all.end(), Start.begin(), Start.end());
    all.push_back("lame_init_params");
    all.insert(all.end(), Steps.begin(), Steps.end());
    all.insert(all.end(), finish.begin(), finish.end());
    return all;
  };
  const TCase cases[] = {
      {"16,2,44100,11,10002", calls({"lame_set_num_samples 2500", "lame_set_in_samplerate 44100",
                                     "lame_set_num_channels 2", "lame_set_brate 128"},
                                    {"lame_encode_buffer_interleaved 2500 17440"})},
      {"16,1,8000,17,20001",
       calls({"lame_set_num_samples 10000", "lame_set_in_samplerate 8000",
              "lame_set_num_channels 2", "lame_set_brate 320"},
             {"lame_encode_buffer 8192 same 17440", "lame_encode_buffer 1808 same 17440"})},
      // 8-bit samples are counted as such, though they are encoded as if they were 16-bit.
      {"8,2,22050,0,10000", calls({"lame_set_num_samples 5000", "lame_set_in_samplerate 22050",
                                   "lame_set_num_channels 2", "lame_set_brate 8"},
                                  {"lame_encode_buffer_interleaved 2500 17440"})},
      // An open-length run leaves the expected length unset.
      {"16,2,48000,14,-1",
       calls({"lame_set_in_samplerate 48000", "lame_set_num_channels 2", "lame_set_brate 192"},
             {})},
  };
  const std::string log = Path("calls.log");
  std::vector<std::string> args{Path("spy.mp3")}, expected;
  for (const TCase& k : cases) {
    args.push_back(k.Run);
    expected.insert(expected.end(), k.Calls.begin(), k.Calls.end());
  }
  RunProgram(LAME_SPY_RUN, args,
             {"LD_LIBRARY_PATH=" + std::string(LAME_SPY_DIR), "LAME_SPY_LOG=" + log});
  std::vector<std::string> got;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) got.push_back(line);
  EXPECT_EQ(got, expected);
}

TEST_F(MP3OutTest, EveryBitRateIsHandedOverAsItsKbps) {
  const int kbps[] = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                      96, 112, 128, 144, 160, 192, 224, 256, 320};
  const std::string log = Path("rates.log");
  std::vector<std::string> args{Path("spy.mp3")};
  for (int i = br8; i <= br320; ++i) args.push_back("16,2,44100," + std::to_string(i) + ",0");
  RunProgram(LAME_SPY_RUN, args,
             {"LD_LIBRARY_PATH=" + std::string(LAME_SPY_DIR), "LAME_SPY_LOG=" + log});
  std::vector<int> got;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("lame_set_brate ")) got.push_back(std::stoi(line.substr(15)));
  EXPECT_EQ(got, std::vector<int>(std::begin(kbps), std::end(kbps)));
}

TEST_F(MP3OutTest, LibraryThatCannotBeTakenStopsTheOutputUnlessDesigned) {
  // LD_LIBRARY_PATH is searched before the system's folders, so a folder on it hides the
  // system's encoder library behind one that cannot be loaded, or one that lacks a function.
  const std::string broken = Path("broken");
  std::filesystem::create_directory(broken);
  for (const char* name : {"libmp3lame.so.0", "libmp3lame.so"})
    std::ofstream(broken + "/" + name) << "not a library";

  const std::string refused =
      "lame_enc.dll library could not be loaded.\n"
      "created\n"
      "lame_enc.dll library could not be loaded.\n";
  EXPECT_EQ(RunProbe(broken, Path("a.mp3")), refused);
  EXPECT_EQ(RunProbe(LAME_PARTIAL_DIR, Path("b.mp3")), refused);
  // The same probe with the system's library.
  EXPECT_EQ(RunProbe("", Path("c.mp3")), "created\ncreated\nran\n");
}
#endif

}  // namespace
