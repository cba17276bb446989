# The image slider. Its default pictures and hand cursor come from the program's resources
# (recorder_resources), which the program links itself.
add_library(controls_slider STATIC ${CMAKE_CURRENT_LIST_DIR}/slider.cpp)
target_link_libraries(controls_slider PUBLIC platform_forms)
