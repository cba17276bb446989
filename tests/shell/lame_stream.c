/* A stand-in encoder library for takes far longer than the real encoder gets through within a
   test (it needs minutes for hours of sound). It encodes nothing, but gives each call the bytes
   a constant-bit-rate stream of the samples it was handed would take, so that a file grows as a
   real one does: after n samples per channel the stream holds n * kbit/s * 125 / rate bytes,
   rounded down. The flush adds an ID3v1 tag with the title, the last bytes of the stream as the
   real encoder's are. One context at a time. */
#include <stdint.h>
#include <string.h>

static int context;
static int rate = 44100, kbps = 128;
static uint64_t samples, written;
static char title[31];

void* lame_init(void) {
  samples = written = 0;
  memset(title, 0, sizeof title);
  return &context;
}
int lame_set_num_samples(void* c, unsigned long n) {
  (void)c;
  (void)n;
  return 0;
}
int lame_set_in_samplerate(void* c, int v) {
  (void)c;
  rate = v > 0 ? v : 44100;
  return 0;
}
int lame_set_num_channels(void* c, int v) {
  (void)c;
  (void)v;
  return 0;
}
int lame_set_brate(void* c, int v) {
  (void)c;
  kbps = v;
  return 0;
}
int lame_init_params(void* c) {
  (void)c;
  return 0;
}

/* The stream's bytes for n more samples per channel, filled with 0xFF. */
static int stream(int n, unsigned char* b, int s) {
  samples += (uint64_t)n;
  const uint64_t total = samples * (uint64_t)kbps * 125 / (uint64_t)rate;
  const int count = (int)(total - written);
  if (count > s) return -1;
  memset(b, 0xFF, (size_t)count);
  written = total;
  return count;
}
int lame_encode_buffer(void* c, const short* l, const short* r, int n, unsigned char* b, int s) {
  (void)c;
  (void)l;
  (void)r;
  return stream(n, b, s);
}
int lame_encode_buffer_interleaved(void* c, short* p, int n, unsigned char* b, int s) {
  (void)c;
  (void)p;
  return stream(n, b, s);
}
int lame_encode_flush(void* c, unsigned char* b, int s) {
  (void)c;
  if (s < 128) return -1;
  memset(b, 0, 128);
  memcpy(b, "TAG", 3);
  memcpy(b + 3, title, strlen(title));
  return 128;
}
int lame_close(void* c) {
  (void)c;
  return 0;
}
void id3tag_init(void* c) {
  (void)c;
}
void id3tag_set_title(void* c, const char* t) {
  (void)c;
  size_t n = strlen(t);
  if (n > sizeof title - 1) n = sizeof title - 1;
  memcpy(title, t, n);
  title[n] = '\0';
}
#define TEXT(name)                    \
  void name(void* c, const char* t) { \
    (void)c;                          \
    (void)t;                          \
  }
TEXT(id3tag_set_artist)
TEXT(id3tag_set_album)
TEXT(id3tag_set_year)
TEXT(id3tag_set_comment)
int id3tag_set_track(void* c, const char* t) {
  (void)c;
  (void)t;
  return 0;
}
