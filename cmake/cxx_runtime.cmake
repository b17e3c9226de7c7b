# klreport is C++: a program linked by anything but the C++ compiler (a C
# program) must link the C++ runtime as well. The shared library brings it
# itself; the static one names it for linkers of other languages, in its
# CMake package as here, and in the pkg-config file (pkg_config.cmake).
# klreport_runtime_libs: the C++ compiler's own libraries less those every C
# linker adds anyway.
set(klreport_runtime_libs "")
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT lib MATCHES "^(c|gcc|gcc_s|gcc_eh)$" AND NOT lib IN_LIST klreport_runtime_libs)
    list(APPEND klreport_runtime_libs ${lib})
  endif()
endforeach()

if(NOT KLREPORT_SHARED)
  # A consumer that enables C++ links with it (the library's link language),
  # and this adds nothing; one with C alone links with the C compiler.
  target_link_libraries(klreport INTERFACE "$<$<NOT:$<LINK_LANGUAGE:CXX>>:${klreport_runtime_libs}>")
endif()
