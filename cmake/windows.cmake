# Windows builds with MinGW-w64 (cmake/mingw-w64.cmake cross-builds one from
# Debian). Each program and the DLL carry the C++, GCC and threads runtimes
# inside, so that nothing else needs to be installed beside them; printf is
# MinGW's own C99 one, which prints the same digits as glibc's.
if(NOT MINGW)
  return()
endif()
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)
# klreport.dll, as a .NET host's DllImport("klreport") and LoadLibrary find
# it; its import library stays libklreport.dll.a.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
# Programs and the DLL in one folder: Windows finds a program's DLLs beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
