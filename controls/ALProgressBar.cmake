# The gradient progress bar and the icon button.
add_library(recorder_controls STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ALProgressBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JXButtonF.cpp)
target_link_libraries(recorder_controls PUBLIC platform_forms)
