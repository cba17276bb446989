// MP3 encoding: the run-time binding to the encoder library (libmp3lame) and the MP3 file output.
//
// The encoder library is not linked: the first MP3 output loads it with the system's ordinary
// library search (on Linux "libmp3lame.so.0", then "libmp3lame.so"; on Windows "lame_enc.dll"
// from the program's folder or the system's; never the current folder) and
// resolves its entry points by name into one process-wide table. Every output that exists holds
// a use of the library; the last one to go releases it, so no output is left calling into
// released code.
//
// Threads: loading and releasing run on the thread that creates and destroys the outputs (the
// main thread). The entry points are called by the output's Prepare (the caller of Run) and by
// its worker (DoOutput, Done); one encoder context is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/ACS_Classes.h"
#include "platform/rtl/Library.h"

// The encoder's context: opaque, created by lame_init, released by lame_close.
struct lame_global_struct;
using lame_t = lame_global_struct*;

// The encoder functions the MP3 output calls, with the C argument types of the encoder's
// interface (sample counts per channel, rates in Hz, bit rates in kbit/s, 16-bit samples,
// zero-terminated 8-bit texts). The encode and flush calls return the count of MP3 bytes placed
// in the buffer, negative on failure.
struct TEncoderCalls {
  lame_t (*lame_init)();
  int (*lame_set_num_samples)(lame_t, unsigned long);
  int (*lame_set_in_samplerate)(lame_t, int);
  int (*lame_set_num_channels)(lame_t, int);
  int (*lame_set_brate)(lame_t, int);
  int (*lame_init_params)(lame_t);
  int (*lame_encode_buffer)(lame_t, const short* Left, const short* Right, int Samples,
                            unsigned char* MP3Buffer, int MP3BufferSize);
  int (*lame_encode_buffer_interleaved)(lame_t, short* Samples, int SamplesPerChannel,
                                        unsigned char* MP3Buffer, int MP3BufferSize);
  int (*lame_encode_flush)(lame_t, unsigned char* MP3Buffer, int MP3BufferSize);
  int (*lame_close)(lame_t);
  void (*id3tag_init)(lame_t);
  void (*id3tag_set_title)(lame_t, const char*);
  void (*id3tag_set_artist)(lame_t, const char*);
  void (*id3tag_set_album)(lame_t, const char*);
  void (*id3tag_set_year)(lame_t, const char*);
  int (*id3tag_set_track)(lame_t, const char*);
  void (*id3tag_set_comment)(lame_t, const char*);
};

// The names resolved into the entry-point table, in the order of resolution. Kept on purpose at
// all 112 though only the 17 of TEncoderCalls are called: EncoderEntry answers for each of them,
// and a library lacking one of the others still loads (its entry is simply empty).
constexpr int EncoderEntryCount = 112;
extern const char* const EncoderEntryNames[EncoderEntryCount];

// Takes a use of the encoder library, loading it and resolving every entry point when nobody
// holds it yet. A library that cannot be loaded, or that lacks a function of TEncoderCalls, is
// not taken: the binding stays not loaded and no use is counted. Reports nothing itself.
void LoadEncoderLibrary();
// Gives back a use taken by LoadEncoderLibrary; the last one releases the library and empties
// the table. Without a use held it changes nothing.
void UnloadEncoderLibrary();

bool EncoderLibraryLoaded();
// The loaded library's own version text (its get_lame_version); empty while not loaded or when
// the library does not tell.
std::string EncoderLibraryVersion();
// The loaded library, nullptr while not loaded.
HMODULE EncoderLibraryHandle();
// The address resolved for EncoderEntryNames[Index] (nullptr when the library lacks the name or
// is not loaded).
void* EncoderEntry(int Index);
// The typed functions; every one is set while the library is loaded, all are empty otherwise.
TEncoderCalls EncoderCalls();

// The constant bit rates of the stream, one row each and in the order of TMP3BitRate: the rate
// in kbit/s, and whether a stream of 44.1 kHz sound keeps its sample rate at it (at the others the
// encoder changes the sample rate). The one list of the rates: the enumeration, its names in
// stored forms ("br" and the rate) and the table MP3BitRates are made from it.
// clang-format off
#define RECORDER_MP3_BIT_RATES(Row)                                                             \
  Row(8, false)   Row(16, false)  Row(24, false)  Row(32, true)   Row(40, true)  Row(48, true)  \
  Row(56, true)   Row(64, true)   Row(80, true)   Row(96, true)   Row(112, true) Row(128, true) \
  Row(144, false) Row(160, true)  Row(192, true)  Row(224, true)  Row(256, true) Row(320, true)
// clang-format on

#define RECORDER_MP3_BIT_RATE_VALUE(Kbps, At44kHz) br##Kbps,
enum TMP3BitRate { RECORDER_MP3_BIT_RATES(RECORDER_MP3_BIT_RATE_VALUE) };
#undef RECORDER_MP3_BIT_RATE_VALUE

struct TMP3BitRateInfo {
  TMP3BitRate Value;
  int32_t Kbps;      // handed to the encoder unchanged
  const char* Name;  // the value's name in stored forms
  bool At44kHz;      // a 44.1 kHz stream keeps its sample rate at this rate
};

#define RECORDER_MP3_BIT_RATE_INFO(Kbps, At44kHz) {br##Kbps, Kbps, "br" #Kbps, At44kHz},
inline constexpr TMP3BitRateInfo MP3BitRates[] = {
    RECORDER_MP3_BIT_RATES(RECORDER_MP3_BIT_RATE_INFO)};
#undef RECORDER_MP3_BIT_RATE_INFO
#undef RECORDER_MP3_BIT_RATES

// The bit rate in kbit/s, handed to the encoder unchanged (whether it suits the sample rate is
// the encoder's matter).
constexpr int32_t MP3BitRateKbps(TMP3BitRate Value) {
  return MP3BitRates[Value].Kbps;
}

// Encodes the 16-bit PCM it pulls (one channel, or two interleaved left first) into a
// two-channel constant-bit-rate MP3 stream and writes it to FileName, created anew at every run
// and held with an exclusive advisory lock until the run ends. The chain must deliver 16-bit
// samples; the width is not converted.
//
// A run: Prepare (caller of Run) starts the chain, then creates the file (an input that cannot
// be opened leaves an existing file untouched; a file that cannot be created flushes the input
// again) and starts the encoder; each
// DoOutput (worker) pulls up to 16384 bytes, encodes the whole sample frames among them and
// writes what the encoder returns (a partial frame at the end of a pull is kept and completed by
// the next pull; one left when the input ends is not encoded); a stop ends the run at once, or,
// from a live input (TACSInput::EndsAtStop), once what the input captured up to the stop is
// encoded and written; Done (worker) hands over the tag
// texts, flushes the encoder (the ID3v1 tag comes with the last bytes), closes the file and flushes
// the chain. A failed write ends the run with an EWriteError naming the file and the system's
// reason; the file keeps what was written before. Destroying a running output does not finish its
// file.
class TMP3Out final : public TACSFileOut {
 public:
  // Raises EACSException "lame_enc.dll library could not be loaded." when the encoder library
  // cannot be taken, unless the component is being designed.
  explicit TMP3Out(TComponent* AOwner);
  ~TMP3Out() override;

  // Read by Prepare: a change takes effect at the next run.
  TMP3BitRate BitRate() const { return FBitRate; }
  void SetBitRate(TMP3BitRate Value) { FBitRate = Value; }

  // Tag texts, 8-bit strings, read by Done: a text set during a run reaches that run's file.
  std::string Id3TagTitle() const { return Tag(FId3TagTitle); }
  void SetId3TagTitle(const std::string& Value) { SetTag(FId3TagTitle, Value); }
  std::string Id3TagArtist() const { return Tag(FId3TagArtist); }
  void SetId3TagArtist(const std::string& Value) { SetTag(FId3TagArtist, Value); }
  std::string Id3TagAlbum() const { return Tag(FId3TagAlbum); }
  void SetId3TagAlbum(const std::string& Value) { SetTag(FId3TagAlbum, Value); }
  std::string Id3TagYear() const { return Tag(FId3TagYear); }
  void SetId3TagYear(const std::string& Value) { SetTag(FId3TagYear, Value); }
  std::string Id3TagTrack() const { return Tag(FId3TagTrack); }
  void SetId3TagTrack(const std::string& Value) { SetTag(FId3TagTrack, Value); }
  std::string Id3TagComment() const { return Tag(FId3TagComment); }
  void SetId3TagComment(const std::string& Value) { SetTag(FId3TagComment, Value); }

  // Bytes pulled per step, and the encoder's worst-case output for the largest step
  // (1.25 * 8192 mono samples + 7200).
  static constexpr int32_t BlockSize = 16384;
  static constexpr int32_t MP3BufferSize = 17440;

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;

 private:
  std::string Tag(const std::string& Field) const;
  void SetTag(std::string& Field, const std::string& Value);
  void StartEncoder();
  // One step of a run: pulls, encodes and writes; false once the input has no more data (or the
  // encoder failed).
  bool EncodeNextPull();
  void WriteMP3(int Count);
  void ReleaseRun();

  TMP3BitRate FBitRate = br128;
  // The tag texts are set on the main thread and read by the worker in Done.
  mutable std::mutex FTagLock;
  std::string FId3TagTitle, FId3TagArtist, FId3TagAlbum, FId3TagYear, FId3TagTrack,
      FId3TagComment;  // guarded by FTagLock

  bool FLibraryHeld = false;  // this output holds a use of the encoder library

  // One run's state: set up by Prepare on the caller of Run before the output is busy, then
  // touched only by the worker.
  alignas(int16_t) uint8_t FBlock[BlockSize];
  int32_t FPartialBytes = 0;  // bytes of a partial sample frame at the start of FBlock
  TEncoderCalls FCalls{};
  lame_t FContext = nullptr;
  std::unique_ptr<uint8_t[]> FMP3Buffer;
  int32_t FMP3BufferSize = 0;
  bool FRunOpen = false;      // from a successful Prepare until Done
  bool FWriteFailed = false;  // nothing more is written to a file once a write failed
};
