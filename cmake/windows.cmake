# Windows builds with MinGW-w64 (cmake/mingw-w64.cmake cross-builds one from
# Debian). Each program and the DLL carry the C++, GCC and threads runtimes
# inside, so that nothing else needs to be installed beside them; printf is
# MinGW's own C99 one, which prints the same digits as glibc's.
if(NOT MINGW)
  return()
endif()
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)
