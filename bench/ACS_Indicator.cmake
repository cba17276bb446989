# The sound indicator's cost next to MP3 encoding.
add_executable(bench_indicator ${CMAKE_CURRENT_LIST_DIR}/bench_indicator.cpp)
target_link_libraries(bench_indicator PRIVATE acs_indicator bench_support)
