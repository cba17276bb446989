#include "audio/ACS_LAME.h"

#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "platform/classes/Published.h"

// ---------------------------------------------------------------------------------------------
// Encoder library binding

// clang-format off
const char* const EncoderEntryNames[EncoderEntryCount] = {
    "lame_init", "lame_set_num_samples", "lame_get_num_samples", "lame_set_in_samplerate",
    "lame_get_in_samplerate", "lame_set_num_channels", "lame_get_num_channels", "lame_set_scale",
    "lame_get_scale", "lame_set_scale_left", "lame_get_scale_left", "lame_set_scale_right",
    "lame_get_scale_right", "lame_set_out_samplerate", "lame_get_out_samplerate",
    "lame_set_analysis", "lame_get_analysis", "lame_set_bWriteVbrTag", "lame_get_bWriteVbrTag",
    "lame_set_decode_only", "lame_get_decode_only", "lame_set_ogg", "lame_get_ogg",
    "lame_set_quality", "lame_get_quality", "lame_set_mode", "lame_get_mode",
    "lame_set_mode_automs", "lame_get_mode_automs", "lame_set_force_ms", "lame_get_force_ms",
    "lame_set_free_format", "lame_get_free_format", "lame_set_brate", "lame_get_brate",
    "lame_set_compression_ratio", "lame_get_compression_ratio", "lame_set_preset",
    "lame_set_asm_optimizations", "lame_set_copyright", "lame_get_copyright", "lame_set_original",
    "lame_get_original", "lame_set_error_protection", "lame_get_error_protection",
    "lame_set_padding_type", "lame_get_padding_type", "lame_set_extension", "lame_get_extension",
    "lame_set_strict_ISO", "lame_get_strict_ISO", "lame_set_VBR", "lame_get_VBR", "lame_set_VBR_q",
    "lame_get_VBR_q", "lame_set_VBR_mean_bitrate_kbps", "lame_get_VBR_mean_bitrate_kbps",
    "lame_set_VBR_min_bitrate_kbps", "lame_get_VBR_min_bitrate_kbps",
    "lame_set_VBR_max_bitrate_kbps", "lame_get_VBR_max_bitrate_kbps", "lame_set_VBR_hard_min",
    "lame_get_VBR_hard_min", "lame_set_lowpassfreq", "lame_get_lowpassfreq",
    "lame_set_lowpasswidth", "lame_get_lowpasswidth", "lame_set_highpassfreq",
    "lame_get_highpassfreq", "lame_set_highpasswidth", "lame_get_highpasswidth",
    "lame_get_version", "lame_get_encoder_delay", "lame_get_encoder_padding", "lame_get_framesize",
    "lame_get_mf_samples_to_encode", "lame_get_size_mp3buffer", "lame_get_frameNum",
    "lame_get_totalframes", "lame_init_params", "get_lame_version", "get_lame_short_version",
    "get_lame_very_short_version", "get_psy_version", "get_lame_url", "get_lame_version_numerical",
    "lame_encode_buffer", "lame_encode_buffer_interleaved", "lame_encode_buffer_float",
    "lame_encode_flush", "lame_encode_flush_nogap", "lame_init_bitstream", "lame_close",
    "lame_decode_init", "lame_decode", "lame_decode_headers", "lame_decode1",
    "lame_decode1_headers", "id3tag_genre_list", "id3tag_init", "id3tag_add_v2", "id3tag_v1_only",
    "id3tag_v2_only", "id3tag_space_v1", "id3tag_pad_v2", "id3tag_set_title", "id3tag_set_artist",
    "id3tag_set_album", "id3tag_set_year", "id3tag_set_comment", "id3tag_set_track",
    "id3tag_set_genre",
};
// clang-format on

namespace {

// The library's file names, tried in this order through the system's library search.
const TLibraryFileNames EncoderLibraryNames = {{"lame_enc.dll"},
                                               {"libmp3lame.so.0", "libmp3lame.so"}};

struct TLibraryCloser {
  void operator()(void* Module) const { FreeLibrary(static_cast<HMODULE>(Module)); }
};

// Process-wide state, guarded by BindingLock.
std::mutex BindingLock;
std::unique_ptr<void, TLibraryCloser> Library;
std::array<void*, EncoderEntryCount> Entries{};
TEncoderCalls Calls{};
int Users = 0;

void* Resolved(const char* Name) {
  for (int i = 0; i < EncoderEntryCount; ++i)
    if (std::strcmp(EncoderEntryNames[i], Name) == 0) return Entries[static_cast<size_t>(i)];
  return nullptr;
}

// Sets Function from the table; false when the library lacks it.
template <typename F>
bool Bind(F& Function, const char* Name) {
  Function = reinterpret_cast<F>(Resolved(Name));
  return Function != nullptr;
}

bool BindCalls(TEncoderCalls& C) {
  bool all = true;
  all &= Bind(C.lame_init, "lame_init");
  all &= Bind(C.lame_set_num_samples, "lame_set_num_samples");
  all &= Bind(C.lame_set_in_samplerate, "lame_set_in_samplerate");
  all &= Bind(C.lame_set_num_channels, "lame_set_num_channels");
  all &= Bind(C.lame_set_brate, "lame_set_brate");
  all &= Bind(C.lame_init_params, "lame_init_params");
  all &= Bind(C.lame_encode_buffer, "lame_encode_buffer");
  all &= Bind(C.lame_encode_buffer_interleaved, "lame_encode_buffer_interleaved");
  all &= Bind(C.lame_encode_flush, "lame_encode_flush");
  all &= Bind(C.lame_close, "lame_close");
  all &= Bind(C.id3tag_init, "id3tag_init");
  all &= Bind(C.id3tag_set_title, "id3tag_set_title");
  all &= Bind(C.id3tag_set_artist, "id3tag_set_artist");
  all &= Bind(C.id3tag_set_album, "id3tag_set_album");
  all &= Bind(C.id3tag_set_year, "id3tag_set_year");
  all &= Bind(C.id3tag_set_track, "id3tag_set_track");
  all &= Bind(C.id3tag_set_comment, "id3tag_set_comment");
  return all;
}

void ReleaseLibrary() {
  Calls = {};
  Entries.fill(nullptr);
  Library.reset();
}

}  // namespace

void LoadEncoderLibrary() {
  std::lock_guard lock(BindingLock);
  if (Library) {
    ++Users;
    return;
  }
  Library.reset(LoadLibrary(EncoderLibraryNames));
  if (!Library) return;
  for (int i = 0; i < EncoderEntryCount; ++i)
    Entries[static_cast<size_t>(i)] = reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(Library.get()), EncoderEntryNames[i]));
  // A library without one of the functions the output calls is refused here, before anything
  // could call an empty entry.
  if (!BindCalls(Calls)) {
    ReleaseLibrary();
    return;
  }
  Users = 1;
}

void UnloadEncoderLibrary() {
  std::lock_guard lock(BindingLock);
  if (Users == 0) return;
  if (--Users == 0) ReleaseLibrary();
}

bool EncoderLibraryLoaded() {
  std::lock_guard lock(BindingLock);
  return Library != nullptr;
}

HMODULE EncoderLibraryHandle() {
  std::lock_guard lock(BindingLock);
  return static_cast<HMODULE>(Library.get());
}

void* EncoderEntry(int Index) {
  std::lock_guard lock(BindingLock);
  return Index >= 0 && Index < EncoderEntryCount ? Entries[static_cast<size_t>(Index)] : nullptr;
}

std::string EncoderLibraryVersion() {
  std::lock_guard lock(BindingLock);
  const char* (*version)() = nullptr;
  if (!Bind(version, "get_lame_version")) return {};
  const char* text = version();
  // Bounded: a library's text is trusted no further than a line.
  return text != nullptr ? std::string(text, strnlen(text, 64)) : std::string();
}

namespace {

// The library's lame_set_out_samplerate, or null. Looked up apart from TEncoderCalls: a library
// without it (a test's stand-in) is still taken, and encodes at a rate of its own choosing.
int (*OutSampleRateSetter())(lame_t, int) {
  std::lock_guard lock(BindingLock);
  int (*set)(lame_t, int) = nullptr;
  Bind(set, "lame_set_out_samplerate");
  return set;
}

}  // namespace

TEncoderCalls EncoderCalls() {
  std::lock_guard lock(BindingLock);
  return Calls;
}

// ---------------------------------------------------------------------------------------------
// MP3 file output

namespace {
// Kept on purpose as it stands, old library name and all: it is the program's own message, which
// its users and scripts know, whatever the library is called here.
const char* const LibraryMissing = "lame_enc.dll library could not be loaded.";
}  // namespace

TMP3Out::TMP3Out(TComponent* AOwner) : TACSFileOut(AOwner) {
  LoadEncoderLibrary();
  FLibraryHeld = EncoderLibraryLoaded();
  if (!FLibraryHeld && !ComponentState().Contains(csDesigning)) {
    EndWorker();  // the base destructor would too; done here so the order is plain
    throw EACSException(LibraryMissing);
  }
}

TMP3Out::~TMP3Out() {
  EndWorker();
  // A run still going is dropped, not finished; its context goes before the library does.
  FRunOpen = false;
  ReleaseRun();
  if (FLibraryHeld) UnloadEncoderLibrary();
}

std::string TMP3Out::Tag(const std::string& Field) const {
  std::lock_guard lock(FTagLock);
  return Field;
}

void TMP3Out::SetTag(std::string& Field, const std::string& Value) {
  std::lock_guard lock(FTagLock);
  Field = Value;
}

void TMP3Out::Prepare() {
  if (!FStreamAssigned && FFileName.empty()) throw EACSException("File name is not assigned.");
  // Only a designed output exists without the library; it must not call an empty entry.
  if (!FLibraryHeld) throw EACSException(LibraryMissing);
  // The input opens before the file is created: a start whose input cannot be opened leaves the
  // file, and the take it may hold, as it was.
  Input()->Init();  // before Size is read: Init sets it
  try {
    if (!FStreamAssigned) CreateFileStream();
    StartEncoder();
  } catch (...) {
    // A start that fails leaves nothing open behind it.
    ReleaseRun();
    try {
      FlushInput();
    } catch (...) {
    }
    throw;
  }
  FWriteFailed = false;
  FRunOpen = true;
}

void TMP3Out::StartEncoder() {
  FCalls = EncoderCalls();
  TACSInput* input = Input();
  FContext = FCalls.lame_init();
  const int64_t size = input->Size();
  const int64_t frameBytes = input->GetBitsPerSample() / 8 * input->GetChannels();
  // An open-length run leaves the count unset: the encoder then takes the length as unknown.
  // The encoder counts in an unsigned long, 32 bits on Windows (a day of 44.1 kHz still fits);
  // a longer count is cut to its largest, which the encoder takes as unknown too.
  if (size > 0 && frameBytes > 0) {
    const auto samples = static_cast<uint64_t>(size / frameBytes);
    const unsigned long most = std::numeric_limits<unsigned long>::max();
    FCalls.lame_set_num_samples(FContext,
                                samples < most ? static_cast<unsigned long>(samples) : most);
  }
  FCalls.lame_set_in_samplerate(FContext, input->GetSampleRate());
  // The stream keeps the input's rate: left to itself the encoder resamples at the lower bit
  // rates (to 24 kHz at 64 kbit/s).
  if (const auto setOutRate = OutSampleRateSetter()) setOutRate(FContext, input->GetSampleRate());
  // The stream always has two channels; a mono input is encoded into both.
  FCalls.lame_set_num_channels(FContext, 2);
  FCalls.lame_set_brate(FContext, MP3BitRateKbps(FBitRate));
  FCalls.lame_init_params(FContext);
  FMP3BufferSize = MP3BufferSize;
  FMP3Buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(FMP3BufferSize));
  FPartialBytes = 0;
}

bool TMP3Out::DoOutput(bool Abort) {
  if (!Active()) return true;
  if (!Abort) return EncodeNextPull();
  // A live input hands out what it captured up to the stop, and then ends: all of it goes into
  // the file.
  if (InputEndsAtStop())
    while (EncodeNextPull()) {
    }
  return false;
}

bool TMP3Out::EncodeNextPull() {
  // The channel count comes with the pull: it is the count of the input the bytes came from.
  const TPull pull = PullInputWithFormat(FBlock + FPartialBytes, BlockSize - FPartialBytes);
  const int32_t n = pull.Count, channels = pull.Channels;
  if (n <= 0) return false;
  // A pull may end inside a sample frame: the whole frames are encoded now, and the bytes of the
  // partial one move to the front of the block for the next pull to complete.
  const int32_t frameBytes = channels == 2 ? 4 : 2;
  const int32_t held = FPartialBytes + n;
  const int32_t frames = held / frameBytes;
  FPartialBytes = held % frameBytes;
  int count = 0;
  if (frames > 0) {
    auto* samples = reinterpret_cast<short*>(FBlock);
    count = channels == 2 ? FCalls.lame_encode_buffer_interleaved(FContext, samples, frames,
                                                                  FMP3Buffer.get(), FMP3BufferSize)
                          : FCalls.lame_encode_buffer(FContext, samples, samples, frames,
                                                      FMP3Buffer.get(), FMP3BufferSize);
  }
  std::memmove(FBlock, FBlock + frames * frameBytes, static_cast<size_t>(FPartialBytes));
  if (count < 0) return false;  // the encoder failed: the run ends as if the input ran dry
  WriteMP3(count);
  return true;
}

void TMP3Out::Done() {
  // Done runs once per run; a second call (the error handler after a Done that raised) finds
  // nothing left to do.
  if (!FRunOpen) return;
  FRunOpen = false;
  try {
    std::string title, artist, album, year, track, comment;
    {
      std::lock_guard lock(FTagLock);
      title = FId3TagTitle;
      artist = FId3TagArtist;
      album = FId3TagAlbum;
      year = FId3TagYear;
      track = FId3TagTrack;
      comment = FId3TagComment;
    }
    // The tag is set only now; the encoder emits it with the last bytes of the flush.
    FCalls.id3tag_init(FContext);
    FCalls.id3tag_set_title(FContext, title.c_str());
    FCalls.id3tag_set_artist(FContext, artist.c_str());
    FCalls.id3tag_set_album(FContext, album.c_str());
    FCalls.id3tag_set_year(FContext, year.c_str());
    FCalls.id3tag_set_track(FContext, track.c_str());
    FCalls.id3tag_set_comment(FContext, comment.c_str());
    WriteMP3(FCalls.lame_encode_flush(FContext, FMP3Buffer.get(), FMP3BufferSize));
  } catch (...) {
    ReleaseRun();
    FlushInput();
    throw;
  }
  ReleaseRun();
  FlushInput();
}

void TMP3Out::WriteMP3(int Count) {
  if (Count <= 0 || FWriteFailed) return;
  try {
    FStream->WriteBuffer(FMP3Buffer.get(), Count);
  } catch (...) {
    // Whatever follows would land after a gap or a torn frame; the file ends here.
    FWriteFailed = true;
    throw;
  }
}

void TMP3Out::ReleaseRun() {
  if (!FStreamAssigned) FStream.reset();  // closes the file and drops its lock
  if (FContext != nullptr) FCalls.lame_close(FContext);
  FContext = nullptr;
  FMP3Buffer.reset();
}

// ---------------------------------------------------------------------------------------------
// Published properties

namespace {

// The names of the bit rates in stored forms, in the enumeration's order.
template <size_t... Index>
void PublishBitRate(TClassBuilder<TMP3Out>& c, std::index_sequence<Index...>) {
  c.Enumeration("BitRate", {MP3BitRates[Index].Name...}, &TMP3Out::BitRate, &TMP3Out::SetBitRate,
                br128)
      .NoDefault();
}

// BitRate has no stored default and is always written; an empty tag text is not.
const TClassRegistration<TMP3Out, TACSFileOut> MP3OutClass(
    "TMP3Out", [](TClassBuilder<TMP3Out>& c) {
      PublishBitRate(c, std::make_index_sequence<std::size(MP3BitRates)>());
      c.String("Id3TagTitle", &TMP3Out::Id3TagTitle, &TMP3Out::SetId3TagTitle);
      c.String("Id3TagArtist", &TMP3Out::Id3TagArtist, &TMP3Out::SetId3TagArtist);
      c.String("Id3TagAlbum", &TMP3Out::Id3TagAlbum, &TMP3Out::SetId3TagAlbum);
      c.String("Id3TagYear", &TMP3Out::Id3TagYear, &TMP3Out::SetId3TagYear);
      c.String("Id3TagTrack", &TMP3Out::Id3TagTrack, &TMP3Out::SetId3TagTrack);
      c.String("Id3TagComment", &TMP3Out::Id3TagComment, &TMP3Out::SetId3TagComment);
    });

}  // namespace
