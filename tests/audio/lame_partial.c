/* A stand-in encoder library for tests: it exports every function the MP3 output calls except
   lame_encode_flush, so that loading it must be refused. Nothing here is ever called. */
#define ENTRY(name) \
  int name(void) {  \
    return -1;      \
  }
ENTRY(lame_init)
ENTRY(lame_set_num_samples)
ENTRY(lame_set_in_samplerate)
ENTRY(lame_set_num_channels)
ENTRY(lame_set_brate)
ENTRY(lame_init_params)
ENTRY(lame_encode_buffer)
ENTRY(lame_encode_buffer_interleaved)
ENTRY(lame_close)
ENTRY(id3tag_init)
ENTRY(id3tag_set_title)
ENTRY(id3tag_set_artist)
ENTRY(id3tag_set_album)
ENTRY(id3tag_set_year)
ENTRY(id3tag_set_track)
ENTRY(id3tag_set_comment)
