# Cross-building the Windows program with Debian's mingw-w64 (POSIX threads model), for the
# processor that the including toolchain file sets in CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)
set(RECORDER_MINGW_PREFIX ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${RECORDER_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RECORDER_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RECORDER_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RECORDER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run the Windows programs under Wine (64-bit only here).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
