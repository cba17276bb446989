// The encoder library that the archive ships (lame_enc.dll, built with mingw-w64) called the way
// the program calls it: it exports every name the program resolves, its settings and its
// decoder's record have the Windows sizes of `long`, and what it encodes decodes, through an
// independent decoder, to the tone that went in.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/ACS_LAME.h"
#include "platform/rtl/WinApi.h"
#include "tests/support/Mp3Decode.h"

namespace {

// The decoder's frame information as a Windows program lays it out (`unsigned long` is 32 bits).
struct TFrameInfo {
  int header_parsed, stereo, samplerate, bitrate, mode, mode_ext, framesize;
  unsigned long nsamp;
  int totalframes, framenum;
};
static_assert(sizeof(TFrameInfo) == 40);

struct TVersion {
  int major, minor, alpha, beta, psy_major, psy_minor, psy_alpha, psy_beta;
  const char* features;
};

class LameEncDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Module = LoadLibraryW(L"lame_enc.dll"); }
  static void TearDownTestSuite() { FreeLibrary(Module); }
  void SetUp() override { ASSERT_NE(Module, nullptr) << "lame_enc.dll: error " << GetLastError(); }

  // The export Name as a function of type F; fails the test when it is missing.
  template <typename F>
  static F Entry(const char* Name) {
    auto* f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
    EXPECT_NE(f, nullptr) << Name;
    return f;
  }

  static inline HMODULE Module = nullptr;
};

TEST_F(LameEncDll, ExportsEveryNameTheProgramResolves) {
  std::vector<std::string> missing;
  for (const char* name : EncoderEntryNames)
    if (GetProcAddress(Module, name) == nullptr) missing.push_back(name);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
}

TEST_F(LameEncDll, SettingsOfEveryKindComeBackAsSet) {
  const auto init = Entry<lame_t (*)()>("lame_init");
  const auto close = Entry<int (*)(lame_t)>("lame_close");
  const auto setSamples = Entry<int (*)(lame_t, unsigned long)>("lame_set_num_samples");
  const auto getSamples = Entry<unsigned long (*)(lame_t)>("lame_get_num_samples");
  const auto setScale = Entry<int (*)(lame_t, float)>("lame_set_scale_right");
  const auto getScale = Entry<float (*)(lame_t)>("lame_get_scale_right");
  const auto setRate = Entry<int (*)(lame_t, int)>("lame_set_out_samplerate");
  const auto getRate = Entry<int (*)(lame_t)>("lame_get_out_samplerate");
  const auto setAsm = Entry<int (*)(lame_t, int, int)>("lame_set_asm_optimizations");

  lame_t gfp = init();
  ASSERT_NE(gfp, nullptr);
  // The library's "unknown" count is the largest 32-bit one: `unsigned long` is 32 bits.
  EXPECT_EQ(getSamples(gfp), 0xFFFFFFFFul);
  // A count with its top bit set keeps it.
  EXPECT_EQ(setSamples(gfp, 0x89ABCDEFul), 0);
  EXPECT_EQ(getSamples(gfp), 0x89ABCDEFul);
  EXPECT_EQ(setScale(gfp, 0.375f), 0);
  EXPECT_EQ(getScale(gfp), 0.375f);
  EXPECT_EQ(setRate(gfp, 22050), 0);
  EXPECT_EQ(getRate(gfp), 22050);
  EXPECT_EQ(setAsm(gfp, 2, 1), 2);  // answers with the optimisation it was given
  close(gfp);

  TVersion version;
  std::memset(&version, 0x55, sizeof version);
  Entry<void (*)(TVersion*)>("get_lame_version_numerical")(&version);
  EXPECT_EQ(version.major, 3);
  ASSERT_NE(version.features, nullptr);
  EXPECT_EQ(std::string(Entry<const char* (*)()>("get_lame_version")()),
            std::to_string(version.major) + "." + std::to_string(version.minor));
}

TEST_F(LameEncDll, GenreListCallsTheProgramsHandlerWithItsCookie) {
  using TGenres = std::map<int, std::string>;
  TGenres genres;
  void (*handler)(int, const char*, void*) = [](int Number, const char* Name, void* Cookie) {
    static_cast<TGenres*>(Cookie)->emplace(Number, Name);
  };
  Entry<void (*)(void (*)(int, const char*, void*), void*)>("id3tag_genre_list")(handler, &genres);
  ASSERT_GT(genres.size(), 80u);
  EXPECT_EQ(genres[0], "Blues");
  EXPECT_EQ(genres[17], "Rock");
}

TEST_F(LameEncDll, ToneEncodesAndDecodesBackWithItsFrameInformation) {
  const auto init = Entry<lame_t (*)()>("lame_init");
  const auto set = [](const char* Name) { return Entry<int (*)(lame_t, int)>(Name); };
  const auto initParams = Entry<int (*)(lame_t)>("lame_init_params");
  const auto encode =
      Entry<int (*)(lame_t, short*, int, unsigned char*, int)>("lame_encode_buffer_interleaved");
  const auto flush = Entry<int (*)(lame_t, unsigned char*, int)>("lame_encode_flush");
  const auto close = Entry<int (*)(lame_t)>("lame_close");

  const int rate = 44100, frames = rate;
  const auto pcmBytes = SinePcm(rate, frames, {440, 1000}, {0.5, 0.25});
  std::vector<short> pcm(pcmBytes.size() / 2);
  std::memcpy(pcm.data(), pcmBytes.data(), pcmBytes.size());

  lame_t gfp = init();
  ASSERT_NE(gfp, nullptr);
  set("lame_set_in_samplerate")(gfp, rate);
  set("lame_set_num_channels")(gfp, 2);
  set("lame_set_brate")(gfp, 160);
  ASSERT_EQ(initParams(gfp), 0);
  std::vector<unsigned char> mp3(frames * 5 / 4 + 7200);
  const int encoded = encode(gfp, pcm.data(), frames, mp3.data(), static_cast<int>(mp3.size()));
  ASSERT_GE(encoded, 0);
  const int flushed = flush(gfp, mp3.data() + encoded, static_cast<int>(mp3.size()) - encoded);
  ASSERT_GE(flushed, 0);
  mp3.resize(static_cast<size_t>(encoded + flushed));
  close(gfp);

  const TDecoded d = DecodeMp3Bytes(mp3);
  EXPECT_EQ(d.Rate, rate);
  ASSERT_EQ(d.Channels, 2);
  // The whole second comes back, delayed and padded by less than three frames.
  EXPECT_GE(d.Frames(), frames);
  EXPECT_LT(d.Frames(), frames + 3 * 1152);
  for (int bitRate : d.BitRates) EXPECT_EQ(bitRate, 160);
  for (int c : {0, 1}) {
    SCOPED_TRACE(c);
    std::vector<int16_t> in;
    for (size_t i = static_cast<size_t>(c); i < pcm.size(); i += 2) in.push_back(pcm[i]);
    const std::vector<int16_t> out = d.Channel(c);
    const size_t lag = BestLag(in, out, 4410, 4096, 3000);
    const size_t count = in.size() - 4410 - 4000;
    EXPECT_GT(Correlation(in, out, 4410, count, lag), 0.99);
    EXPECT_NEAR(Rms(out, 4410 + lag, count) / Rms(in, 4410, count), 1.0, 0.06);
  }

  // The library's own decoder fills the program's 40-byte record field by field, and nothing
  // past it. The first frame made a length tag (MPEG-1 stereo: "Xing" after the 4-byte header and
  // 32 bytes of side information, a flags word with the frame count's bit, the count: 300)
  // gives the sample count its value.
  const unsigned char tag[] = {'X', 'i', 'n', 'g', 0, 0, 0, 1, 0, 0, 0x01, 0x2C};
  std::memset(mp3.data() + 4, 0, 32);
  std::memcpy(mp3.data() + 36, tag, sizeof tag);
  const auto decodeInit = Entry<int (*)()>("lame_decode_init");
  const auto decodeHeaders =
      Entry<int (*)(unsigned char*, int, short*, short*, TFrameInfo*)>("lame_decode_headers");
  ASSERT_EQ(decodeInit(), 0);
  struct {
    TFrameInfo Info;
    unsigned char Guard[16];
  } record;
  std::memset(&record, 0x55, sizeof record);
  std::vector<short> left(frames * 2), right(frames * 2);
  // The tag frame is taken first; the next call, with nothing new, reads the first audio frame.
  int size = static_cast<int>(mp3.size());
  for (int call = 0; call < 3 && record.Info.header_parsed != 1; ++call, size = 0)
    ASSERT_GE(decodeHeaders(mp3.data(), size, left.data(), right.data(), &record.Info), 0);
  EXPECT_EQ(record.Info.header_parsed, 1);
  EXPECT_EQ(record.Info.stereo, 2);
  EXPECT_EQ(record.Info.samplerate, rate);
  EXPECT_EQ(record.Info.bitrate, 160);
  EXPECT_EQ(record.Info.framesize, 1152);
  EXPECT_EQ(record.Info.nsamp, 300u * 1152u);
  EXPECT_EQ(record.Info.totalframes, 300);
  EXPECT_EQ(record.Info.framenum, 0x55555555);  // not the decoder's to set here
  for (unsigned char b : record.Guard) EXPECT_EQ(b, 0x55);
}

}  // namespace
