# The volume control and the skinned controls in stored forms.
recorder_test(test_published_controls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_published_controls.cpp
  LIBS controls_Volumes recorder_controls controls_panels platform_headless recorder_resources)
