# Capture and playback on real ALSA paths. Each program keeps one ALSA configuration
# (tests/platform/sound/SoundTestEnv.h); the PulseAudio tests start private servers of their own.
foreach(t test_acs_audio_file test_acs_audio_nodevice test_acs_audio_null)
  recorder_test(${t}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp
    LIBS acs_audio
    LABELS threads)
endforeach()
# The MP3 output records from the capture there too; its files are decoded with libmpg123.
recorder_test(test_acs_audio_pulse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_acs_audio_pulse.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/sound/PulseTsanSuppressions.cpp
  LIBS acs_audio acs_lame PkgConfig::MPG123
  LABELS threads)
