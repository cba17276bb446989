recorder_test(test_controls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_progress_bar.cpp ${CMAKE_CURRENT_LIST_DIR}/test_icon_button.cpp
  LIBS recorder_controls platform_headless)
