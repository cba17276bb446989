# The audio components in stored forms: published properties, references and events.
recorder_test(test_published_audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_published_audio.cpp
  LIBS acs_audio acs_indicator acs_lame
  LABELS threads)
