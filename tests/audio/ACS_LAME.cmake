pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)

# Runs in a child process with a library search path that a test chooses.
add_executable(lame_probe lame_probe.cpp)
target_link_libraries(lame_probe PRIVATE acs_lame)

# A stand-in encoder library that lacks one of the functions the output calls, in a folder of
# its own under the file name the binding looks for.
add_library(lame_partial SHARED lame_partial.c)
set_target_properties(lame_partial PROPERTIES
  OUTPUT_NAME mp3lame SOVERSION 0
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lame_partial)

recorder_test(test_acs_lame
  SOURCES test_acs_lame.cpp
  LIBS acs_lame PkgConfig::MPG123
  LABELS threads)
add_dependencies(test_acs_lame lame_probe lame_partial)
target_compile_definitions(test_acs_lame PRIVATE
  LAME_PROBE="$<TARGET_FILE:lame_probe>"
  LAME_PARTIAL_DIR="$<TARGET_FILE_DIR:lame_partial>")

# A stand-in encoder library that records the arguments it is called with, and a program that
# runs MP3 outputs against it.
add_library(lame_spy SHARED lame_spy.c)
set_target_properties(lame_spy PROPERTIES
  OUTPUT_NAME mp3lame SOVERSION 0
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lame_spy)
add_executable(lame_spy_run lame_spy_run.cpp)
target_link_libraries(lame_spy_run PRIVATE acs_lame)
add_dependencies(test_acs_lame lame_spy lame_spy_run)
target_compile_definitions(test_acs_lame PRIVATE
  LAME_SPY_RUN="$<TARGET_FILE:lame_spy_run>"
  LAME_SPY_DIR="$<TARGET_FILE_DIR:lame_spy>")
