# The volume control: device volumes bound to image sliders.
add_library(controls_Volumes STATIC ${CMAKE_CURRENT_LIST_DIR}/Volumes.cpp)
target_link_libraries(controls_Volumes PUBLIC controls_slider platform_sound)
