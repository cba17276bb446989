recorder_test(test_acs_spectrum
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_acs_spectrum.cpp
  LIBS acs_indicator)
recorder_test(test_acs_indicator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_acs_indicator.cpp
  LIBS acs_indicator
  LABELS threads)
