# The whole program: time from start to the window shown, and its CPU while recording in real time
# against `arecord | lame` recording the same input. Needs a display and PulseAudio, as
# scripts/with-test-services gives.
pkg_check_modules(BENCH_X REQUIRED IMPORTED_TARGET x11 xtst)
add_executable(bench_recorder bench_recorder.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/backend/gtk/XDisplay.cpp)
target_link_libraries(bench_recorder PRIVATE PkgConfig::BENCH_X)
add_dependencies(bench_recorder recorder)
target_compile_definitions(bench_recorder PRIVATE RECORDER_PATH="$<TARGET_FILE:recorder>")
