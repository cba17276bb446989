# Capture -> playback delay, and the recording chain's CPU cost against arecord | lame, through a
# private PulseAudio.
pkg_check_modules(BENCH_ALSA REQUIRED IMPORTED_TARGET alsa)
add_executable(bench_audio_latency ${CMAKE_CURRENT_LIST_DIR}/bench_audio_latency.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/sound/PulseTsanSuppressions.cpp)
target_link_libraries(bench_audio_latency PRIVATE acs_audio acs_indicator bench_support
  PkgConfig::BENCH_ALSA)
