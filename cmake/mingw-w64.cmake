# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# flavour, which the library's std::mutex needs):
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KLREPORT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KLREPORT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KLREPORT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KLREPORT_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KLREPORT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under Wine.
find_program(KLREPORT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KLREPORT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KLREPORT_WINE})
endif()
