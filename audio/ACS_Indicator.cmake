# ACS_Indicator: the sound indicator and the spectrum routines it measures with.
add_library(acs_indicator STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ACS_Spectrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ACS_Indicator.cpp)
target_link_libraries(acs_indicator PUBLIC acs_classes)
