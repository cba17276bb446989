# ACS_Audio: the sound card capture and playback components.
add_library(acs_audio STATIC ${CMAKE_CURRENT_LIST_DIR}/ACS_Audio.cpp)
target_link_libraries(acs_audio PUBLIC acs_classes platform_sound)
