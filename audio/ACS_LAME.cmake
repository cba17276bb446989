# The MP3 output and its binding to the encoder library, which is loaded at run time, not linked.
add_library(acs_lame STATIC ACS_LAME.cpp)
target_link_libraries(acs_lame PUBLIC acs_classes)
