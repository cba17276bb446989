# What the encoding benchmarks share: test sound, direct-encoding reference, runs and timing.
add_library(bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchSupport.cpp)
target_link_libraries(bench_support PUBLIC acs_lame)
