recorder_test(test_volumes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_volumes.cpp
  LIBS controls_Volumes platform_headless recorder_resources)
