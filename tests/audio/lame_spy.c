/* A stand-in encoder library for tests that records the arguments the MP3 output hands to the
   encoder, one line per call, in the file that LAME_SPY_LOG names. It encodes nothing. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

/* Its address is the handle lame_init returns; every other entry ignores the handle, so its value
   never matters. */
static int context;

/* Reopens the log in append mode on each call, so lines from successive calls and processes
   accumulate; without LAME_SPY_LOG, or if the file cannot be opened, the line is silently dropped. */
__attribute__((format(printf, 1, 2))) static void note(const char* format, ...) {
  const char* path = getenv("LAME_SPY_LOG");
  FILE* f = path != NULL ? fopen(path, "a") : NULL;
  if (f == NULL) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

void* lame_init(void) {
  note("lame_init");
  return &context;
}
int lame_set_num_samples(void* c, unsigned long n) {
  (void)c;
  note("lame_set_num_samples %lu", n);
  return 0;
}
int lame_set_in_samplerate(void* c, int v) {
  (void)c;
  note("lame_set_in_samplerate %d", v);
  return 0;
}
int lame_set_num_channels(void* c, int v) {
  (void)c;
  note("lame_set_num_channels %d", v);
  return 0;
}
int lame_set_brate(void* c, int v) {
  (void)c;
  note("lame_set_brate %d", v);
  return 0;
}
int lame_init_params(void* c) {
  (void)c;
  note("lame_init_params");
  return 0;
}
int lame_encode_buffer(void* c, const short* l, const short* r, int n, unsigned char* b, int s) {
  (void)c;
  (void)b;
  /* "same" means both channel pointers are equal, so a test can tell whether the left buffer was
     passed for both channels. */
  note("lame_encode_buffer %d %s %d", n, l == r ? "same" : "apart", s);
  /* Returning 0 reports that no MP3 bytes were produced, so the caller has nothing to write. */
  return 0;
}
int lame_encode_buffer_interleaved(void* c, short* p, int n, unsigned char* b, int s) {
  (void)c;
  (void)p;
  (void)b;
  note("lame_encode_buffer_interleaved %d %d", n, s);
  return 0;
}
int lame_encode_flush(void* c, unsigned char* b, int s) {
  (void)c;
  (void)b;
  note("lame_encode_flush %d", s);
  return 0;
}
int lame_close(void* c) {
  (void)c;
  note("lame_close");
  return 0;
}
void id3tag_init(void* c) {
  (void)c;
  note("id3tag_init");
}
/* #name puts the function's own name in the line; the brackets make empty or space-padded text
   visible. */
#define TEXT(name)                    \
  void name(void* c, const char* t) { \
    (void)c;                          \
    note(#name " [%s]", t);           \
  }
/* id3tag_set_track is written out below because it returns int, unlike these. */
TEXT(id3tag_set_title)
TEXT(id3tag_set_artist)
TEXT(id3tag_set_album)
TEXT(id3tag_set_year)
TEXT(id3tag_set_comment)
int id3tag_set_track(void* c, const char* t) {
  (void)c;
  note("id3tag_set_track [%s]", t);
  return 0;
}
