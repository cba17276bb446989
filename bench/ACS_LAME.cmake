# The recording chain's encoding speed against the encoder called directly.
add_executable(bench_mp3out bench_mp3out.cpp)
target_link_libraries(bench_mp3out PRIVATE bench_support)
