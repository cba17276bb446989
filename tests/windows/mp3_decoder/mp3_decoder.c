/* The MP3 decoder of the Windows tests: a Winelib DLL, mp3_decoder.dll, that decodes an MP3 file
 * held in memory with the Linux libmpg123, so that what the Windows build encodes is checked by a
 * decoder that owes nothing to the encoder. Never shipped.
 *
 * Its exports use the Windows x64 convention (WINCALL) and only types of the same size on both
 * sides (pointers and ints); libmpg123 is called with its own (System V) convention and reads
 * the bytes through a reader of ours, exactly as it would read a file. */

#include <mpg123.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WINCALL __attribute__((ms_abi))

typedef struct {
  mpg123_handle* decoder;
  unsigned char* bytes; /* a copy of the file */
  size_t size, position;
  long rate;
  int channels;
  const char* error; /* the last failure, static text or the decoder's */
} TDecoder;

/* ---- The reader libmpg123 reads the bytes through ---- */

static ssize_t ReadBytes(void* handle, void* buffer, size_t count) {
  TDecoder* d = (TDecoder*)handle;
  const size_t left = d->size - d->position;
  if (count > left) count = left;
  memcpy(buffer, d->bytes + d->position, count);
  d->position += count;
  return (ssize_t)count;
}

static off_t SeekBytes(void* handle, off_t offset, int whence) {
  TDecoder* d = (TDecoder*)handle;
  off_t base = 0;
  if (whence == SEEK_CUR) base = (off_t)d->position;
  if (whence == SEEK_END) base = (off_t)d->size;
  if (base + offset < 0 || base + offset > (off_t)d->size) return -1;
  d->position = (size_t)(base + offset);
  return (off_t)d->position;
}

/* ---- The exports ---- */

WINCALL void mp3dec_close(TDecoder* d) {
  if (d == NULL) return;
  if (d->decoder != NULL) {
    mpg123_close(d->decoder);
    mpg123_delete(d->decoder);
  }
  free(d->bytes);
  free(d);
}

/* A decoder of the Size bytes at Mp3 (copied), 16-bit signed output; NULL when the stream cannot
 * be opened (its reason is lost then: the caller names the file). */
WINCALL TDecoder* mp3dec_open(const unsigned char* mp3, int size) {
  static int initialised = 0;
  if (!initialised) initialised = mpg123_init() == MPG123_OK;
  if (size < 0) return NULL;
  TDecoder* d = calloc(1, sizeof(TDecoder));
  if (d == NULL) return NULL;
  d->bytes = malloc(size > 0 ? (size_t)size : 1);
  d->size = (size_t)size;
  if (d->bytes != NULL) memcpy(d->bytes, mp3, d->size);
  int error = MPG123_OK;
  d->decoder = d->bytes != NULL ? mpg123_new(NULL, &error) : NULL;
  int encoding = 0;
  if (d->decoder == NULL ||
      mpg123_param(d->decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
      mpg123_replace_reader_handle(d->decoder, ReadBytes, SeekBytes, NULL) != MPG123_OK ||
      mpg123_open_handle(d->decoder, d) != MPG123_OK ||
      mpg123_getformat(d->decoder, &d->rate, &d->channels, &encoding) != MPG123_OK ||
      mpg123_format_none(d->decoder) != MPG123_OK ||
      mpg123_format(d->decoder, d->rate, d->channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
    mp3dec_close(d);
    return NULL;
  }
  return d;
}

WINCALL void mp3dec_format(const TDecoder* d, int* rate, int* channels) {
  *rate = (int)d->rate;
  *channels = d->channels;
}

/* The next audio frame: 1 with its interleaved samples (valid until the next call), their count
 * and the frame's bit rate in kbit/s; 0 at the end of the stream; -1 on a decoding error
 * (mp3dec_error says which). */
WINCALL int mp3dec_next_frame(TDecoder* d, const short** samples, int* count, int* kbps) {
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = NULL;
    size_t bytes = 0;
    const int result = mpg123_decode_frame(d->decoder, &frame, &audio, &bytes);
    if (result == MPG123_DONE) return 0;
    if (result == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(d->decoder, &d->rate, &d->channels, &encoding);
      continue;
    }
    if (result != MPG123_OK) {
      d->error = mpg123_strerror(d->decoder);
      return -1;
    }
    struct mpg123_frameinfo2 info;
    memset(&info, 0, sizeof info);
    mpg123_info2(d->decoder, &info);
    *samples = (const short*)audio;
    *count = (int)(bytes / 2);
    *kbps = info.bitrate;
    return 1;
  }
}

WINCALL const char* mp3dec_error(const TDecoder* d) {
  return d->error != NULL ? d->error : "no error";
}
