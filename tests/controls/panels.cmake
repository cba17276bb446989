recorder_test(test_panels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_gradient_panel.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_picture_panel.cpp
  LIBS controls_panels platform_headless)
