recorder_test(test_slider
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_slider.cpp
  LIBS controls_slider platform_headless recorder_resources)
