# The gradient panel and the picture panel built on it.
add_library(controls_panels STATIC
  ${CMAKE_CURRENT_LIST_DIR}/panelmovegradient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PicPanel.cpp)
target_link_libraries(controls_panels PUBLIC platform_forms)
