/* The test encoder library of the Windows tests: a Winelib DLL, lame_enc.dll, whose exports are
 * the encoder's C interface as a Windows program calls it, each forwarded to the Linux
 * libmp3lame. Never shipped: it lets the Windows build's MP3 output run under Wine.
 *
 * The two sides differ in three ways, and each forwarder bridges what its function needs:
 * - calling convention: the exports use the Windows x64 convention (WINCALL), the library the
 *   System V one. Every callback the library calls back (the genre list's) goes through a
 *   System V trampoline that calls the Windows function;
 * - `long` is 32 bits on Windows and 64 on Linux: sample counts are ULONG32 here and widened or
 *   clamped at the boundary;
 * - the decoder's frame information (mp3data_struct) holds an `unsigned long`, so its layout
 *   differs: the Linux record is filled and copied field by field into the Windows one.
 * The message callbacks (lame_set_errorf, _debugf, _msgf) take a va_list, which the two
 * conventions lay out differently; they are not exported, and neither is anything else the
 * program does not resolve. The library's declarations are written out here, with the Linux
 * types, rather than taken from its header, which declares them with the Windows convention as
 * soon as a Windows compiler macro is set (as winegcc sets it). */

#include <stdint.h>

#define WINCALL __attribute__((ms_abi))

typedef struct lame_global_struct* lame_t;
typedef uint32_t ULONG32; /* the Windows `unsigned long` */

/* ---- The Linux library's functions, as it declares them (System V, LP64) ---- */

/* int f(lame_t, int) */
/* clang-format off */
#define SET_INT_ENTRIES(X) \
  X(lame_set_in_samplerate) \
  X(lame_set_num_channels) \
  X(lame_set_out_samplerate) \
  X(lame_set_analysis) \
  X(lame_set_bWriteVbrTag) \
  X(lame_set_decode_only) \
  X(lame_set_ogg) \
  X(lame_set_quality) \
  X(lame_set_mode) \
  X(lame_set_mode_automs) \
  X(lame_set_force_ms) \
  X(lame_set_free_format) \
  X(lame_set_brate) \
  X(lame_set_preset) \
  X(lame_set_copyright) \
  X(lame_set_original) \
  X(lame_set_error_protection) \
  X(lame_set_padding_type) \
  X(lame_set_extension) \
  X(lame_set_strict_ISO) \
  X(lame_set_VBR) \
  X(lame_set_VBR_q) \
  X(lame_set_VBR_mean_bitrate_kbps) \
  X(lame_set_VBR_min_bitrate_kbps) \
  X(lame_set_VBR_max_bitrate_kbps) \
  X(lame_set_VBR_hard_min) \
  X(lame_set_lowpassfreq) \
  X(lame_set_lowpasswidth) \
  X(lame_set_highpassfreq) \
  X(lame_set_highpasswidth)
/* clang-format on */

/* int f(lame_t) */
/* clang-format off */
#define GET_INT_ENTRIES(X) \
  X(lame_get_in_samplerate) \
  X(lame_get_num_channels) \
  X(lame_get_out_samplerate) \
  X(lame_get_analysis) \
  X(lame_get_bWriteVbrTag) \
  X(lame_get_decode_only) \
  X(lame_get_ogg) \
  X(lame_get_quality) \
  X(lame_get_mode) \
  X(lame_get_mode_automs) \
  X(lame_get_force_ms) \
  X(lame_get_free_format) \
  X(lame_get_brate) \
  X(lame_get_copyright) \
  X(lame_get_original) \
  X(lame_get_error_protection) \
  X(lame_get_padding_type) \
  X(lame_get_extension) \
  X(lame_get_strict_ISO) \
  X(lame_get_VBR) \
  X(lame_get_VBR_q) \
  X(lame_get_VBR_mean_bitrate_kbps) \
  X(lame_get_VBR_min_bitrate_kbps) \
  X(lame_get_VBR_max_bitrate_kbps) \
  X(lame_get_VBR_hard_min) \
  X(lame_get_lowpassfreq) \
  X(lame_get_lowpasswidth) \
  X(lame_get_highpassfreq) \
  X(lame_get_highpasswidth) \
  X(lame_get_version) \
  X(lame_get_encoder_delay) \
  X(lame_get_encoder_padding) \
  X(lame_get_framesize) \
  X(lame_get_mf_samples_to_encode) \
  X(lame_get_size_mp3buffer) \
  X(lame_get_frameNum) \
  X(lame_get_totalframes) \
  X(lame_init_params) \
  X(lame_init_bitstream) \
  X(lame_close)
/* clang-format on */

/* int f(lame_t, float) and float f(lame_t) */
/* clang-format off */
#define SET_FLOAT_ENTRIES(X) \
  X(lame_set_scale) \
  X(lame_set_scale_left) \
  X(lame_set_scale_right) \
  X(lame_set_compression_ratio)
/* clang-format on */
/* clang-format off */
#define GET_FLOAT_ENTRIES(X) \
  X(lame_get_scale) \
  X(lame_get_scale_left) \
  X(lame_get_scale_right) \
  X(lame_get_compression_ratio)
/* clang-format on */

/* const char* f(void) */
/* clang-format off */
#define TEXT_ENTRIES(X) \
  X(get_lame_version) \
  X(get_lame_short_version) \
  X(get_lame_very_short_version) \
  X(get_psy_version) \
  X(get_lame_url)
/* clang-format on */

/* void f(lame_t) */
/* clang-format off */
#define TAG_ENTRIES(X) \
  X(id3tag_init) \
  X(id3tag_add_v2) \
  X(id3tag_v1_only) \
  X(id3tag_v2_only) \
  X(id3tag_space_v1) \
  X(id3tag_pad_v2)
/* clang-format on */

/* void f(lame_t, const char*) and int f(lame_t, const char*) */
/* clang-format off */
#define TAG_TEXT_ENTRIES(X) \
  X(id3tag_set_title) \
  X(id3tag_set_artist) \
  X(id3tag_set_album) \
  X(id3tag_set_year) \
  X(id3tag_set_comment)
/* clang-format on */
/* clang-format off */
#define TAG_TEXT_INT_ENTRIES(X) \
  X(id3tag_set_track) \
  X(id3tag_set_genre)
/* clang-format on */

/* The decoders' common arguments. */
/* clang-format off */
#define DECODE_ENTRIES(X) \
  X(lame_decode) \
  X(lame_decode1)
/* clang-format on */
/* clang-format off */
#define DECODE_HEADERS_ENTRIES(X) \
  X(lame_decode_headers) \
  X(lame_decode1_headers)
/* clang-format on */

/* The decoder's frame information on Linux (LP64: nsamp is 64 bits) ... */
typedef struct {
  int header_parsed, stereo, samplerate, bitrate, mode, mode_ext, framesize;
  unsigned long nsamp;
  int totalframes, framenum;
} TLinuxFrameInfo;
/* ... and as a Windows program lays it out (LLP64: nsamp is 32 bits). */
typedef struct {
  int header_parsed, stereo, samplerate, bitrate, mode, mode_ext, framesize;
  ULONG32 nsamp;
  int totalframes, framenum;
} TWindowsFrameInfo;
_Static_assert(sizeof(TWindowsFrameInfo) == 40, "the Windows record is 40 bytes");

typedef struct {
  int major, minor, alpha, beta, psy_major, psy_minor, psy_alpha, psy_beta;
  const char* features;
} TVersion; /* the same layout on both sides: ints and a pointer */

typedef void (*TLinuxGenreHandler)(int, const char*, void*);
typedef void(WINCALL* TWindowsGenreHandler)(int, const char*, void*);

#define DECLARE_SET_INT(name) int name(lame_t, int);
#define DECLARE_GET_INT(name) int name(lame_t);
#define DECLARE_SET_FLOAT(name) int name(lame_t, float);
#define DECLARE_GET_FLOAT(name) float name(lame_t);
#define DECLARE_TEXT(name) const char* name(void);
#define DECLARE_TAG(name) void name(lame_t);
#define DECLARE_TAG_TEXT(name) void name(lame_t, const char*);
#define DECLARE_TAG_TEXT_INT(name) int name(lame_t, const char*);
#define DECLARE_DECODE(name) int name(unsigned char*, int, short*, short*);
#define DECLARE_DECODE_HEADERS(name) \
  int name(unsigned char*, int, short*, short*, TLinuxFrameInfo*);

SET_INT_ENTRIES(DECLARE_SET_INT)
GET_INT_ENTRIES(DECLARE_GET_INT)
SET_FLOAT_ENTRIES(DECLARE_SET_FLOAT)
GET_FLOAT_ENTRIES(DECLARE_GET_FLOAT)
TEXT_ENTRIES(DECLARE_TEXT)
TAG_ENTRIES(DECLARE_TAG)
TAG_TEXT_ENTRIES(DECLARE_TAG_TEXT)
TAG_TEXT_INT_ENTRIES(DECLARE_TAG_TEXT_INT)
DECODE_ENTRIES(DECLARE_DECODE)
DECODE_HEADERS_ENTRIES(DECLARE_DECODE_HEADERS)

lame_t lame_init(void);
int lame_set_num_samples(lame_t, unsigned long);
unsigned long lame_get_num_samples(lame_t);
int lame_set_asm_optimizations(lame_t, int, int);
void get_lame_version_numerical(TVersion*);
int lame_encode_buffer(lame_t, const short*, const short*, int, unsigned char*, int);
int lame_encode_buffer_interleaved(lame_t, short*, int, unsigned char*, int);
int lame_encode_buffer_float(lame_t, const float*, const float*, int, unsigned char*, int);
int lame_encode_flush(lame_t, unsigned char*, int);
int lame_encode_flush_nogap(lame_t, unsigned char*, int);
int lame_decode_init(void);
void id3tag_genre_list(TLinuxGenreHandler, void*);

/* ---- The exports: Windows convention, Windows types ---- */

#define FORWARD_SET_INT(name)                     \
  WINCALL int fwd_##name(lame_t gfp, int value) { \
    return name(gfp, value);                      \
  }
#define FORWARD_GET_INT(name)          \
  WINCALL int fwd_##name(lame_t gfp) { \
    return name(gfp);                  \
  }
#define FORWARD_SET_FLOAT(name)                     \
  WINCALL int fwd_##name(lame_t gfp, float value) { \
    return name(gfp, value);                        \
  }
#define FORWARD_GET_FLOAT(name)          \
  WINCALL float fwd_##name(lame_t gfp) { \
    return name(gfp);                    \
  }
#define FORWARD_TEXT(name)               \
  WINCALL const char* fwd_##name(void) { \
    return name();                       \
  }
#define FORWARD_TAG(name)               \
  WINCALL void fwd_##name(lame_t gfp) { \
    name(gfp);                          \
  }
#define FORWARD_TAG_TEXT(name)                            \
  WINCALL void fwd_##name(lame_t gfp, const char* text) { \
    name(gfp, text);                                      \
  }
#define FORWARD_TAG_TEXT_INT(name)                       \
  WINCALL int fwd_##name(lame_t gfp, const char* text) { \
    return name(gfp, text);                              \
  }
#define FORWARD_DECODE(name)                                                        \
  WINCALL int fwd_##name(unsigned char* mp3, int size, short* left, short* right) { \
    return name(mp3, size, left, right);                                            \
  }
#define FORWARD_DECODE_HEADERS(name)                                              \
  WINCALL int fwd_##name(unsigned char* mp3, int size, short* left, short* right, \
                         TWindowsFrameInfo* info) {                               \
    TLinuxFrameInfo linux_info = CopyInfoIn(info);                                \
    const int result = name(mp3, size, left, right, &linux_info);                 \
    CopyInfoOut(&linux_info, info);                                               \
    return result;                                                                \
  }

/* A count that does not fit in 32 bits reads as the largest one (which the library also takes
 * for "unknown"). */
static ULONG32 Narrowed(unsigned long value) {
  return value > UINT32_MAX ? UINT32_MAX : (ULONG32)value;
}

static TLinuxFrameInfo CopyInfoIn(const TWindowsFrameInfo* from) {
  TLinuxFrameInfo to = {from->header_parsed, from->stereo,   from->samplerate, from->bitrate,
                        from->mode,          from->mode_ext, from->framesize,  from->nsamp,
                        from->totalframes,   from->framenum};
  return to;
}

static void CopyInfoOut(const TLinuxFrameInfo* from, TWindowsFrameInfo* to) {
  to->header_parsed = from->header_parsed;
  to->stereo = from->stereo;
  to->samplerate = from->samplerate;
  to->bitrate = from->bitrate;
  to->mode = from->mode;
  to->mode_ext = from->mode_ext;
  to->framesize = from->framesize;
  to->nsamp = Narrowed(from->nsamp);
  to->totalframes = from->totalframes;
  to->framenum = from->framenum;
}

SET_INT_ENTRIES(FORWARD_SET_INT)
GET_INT_ENTRIES(FORWARD_GET_INT)
SET_FLOAT_ENTRIES(FORWARD_SET_FLOAT)
GET_FLOAT_ENTRIES(FORWARD_GET_FLOAT)
TEXT_ENTRIES(FORWARD_TEXT)
TAG_ENTRIES(FORWARD_TAG)
TAG_TEXT_ENTRIES(FORWARD_TAG_TEXT)
TAG_TEXT_INT_ENTRIES(FORWARD_TAG_TEXT_INT)
DECODE_ENTRIES(FORWARD_DECODE)
DECODE_HEADERS_ENTRIES(FORWARD_DECODE_HEADERS)

WINCALL lame_t fwd_lame_init(void) {
  return lame_init();
}

WINCALL int fwd_lame_set_num_samples(lame_t gfp, ULONG32 samples) {
  return lame_set_num_samples(gfp, samples);
}

WINCALL ULONG32 fwd_lame_get_num_samples(lame_t gfp) {
  return Narrowed(lame_get_num_samples(gfp));
}

WINCALL int fwd_lame_set_asm_optimizations(lame_t gfp, int optimization, int mode) {
  return lame_set_asm_optimizations(gfp, optimization, mode);
}

WINCALL void fwd_get_lame_version_numerical(TVersion* version) {
  get_lame_version_numerical(version);
}

WINCALL int fwd_lame_encode_buffer(lame_t gfp, const short* left, const short* right, int samples,
                                   unsigned char* mp3, int mp3_size) {
  return lame_encode_buffer(gfp, left, right, samples, mp3, mp3_size);
}

WINCALL int fwd_lame_encode_buffer_interleaved(lame_t gfp, short* pcm, int samples,
                                               unsigned char* mp3, int mp3_size) {
  return lame_encode_buffer_interleaved(gfp, pcm, samples, mp3, mp3_size);
}

WINCALL int fwd_lame_encode_buffer_float(lame_t gfp, const float* left, const float* right,
                                         int samples, unsigned char* mp3, int mp3_size) {
  return lame_encode_buffer_float(gfp, left, right, samples, mp3, mp3_size);
}

WINCALL int fwd_lame_encode_flush(lame_t gfp, unsigned char* mp3, int mp3_size) {
  return lame_encode_flush(gfp, mp3, mp3_size);
}

WINCALL int fwd_lame_encode_flush_nogap(lame_t gfp, unsigned char* mp3, int mp3_size) {
  return lame_encode_flush_nogap(gfp, mp3, mp3_size);
}

WINCALL int fwd_lame_decode_init(void) {
  return lame_decode_init();
}

/* The genre list calls the Windows handler through a System V trampoline; the handler and its
 * cookie travel in the cookie the library passes back. */
typedef struct {
  TWindowsGenreHandler handler;
  void* cookie;
} TGenreCall;

static void CallWindowsGenreHandler(int number, const char* name, void* call) {
  const TGenreCall* c = (const TGenreCall*)call;
  c->handler(number, name, c->cookie);
}

WINCALL void fwd_id3tag_genre_list(TWindowsGenreHandler handler, void* cookie) {
  TGenreCall call = {handler, cookie};
  if (handler != 0) id3tag_genre_list(CallWindowsGenreHandler, &call);
}
