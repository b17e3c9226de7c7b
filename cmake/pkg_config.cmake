# klreport.pc for programs built without CMake, C ones included:
#   cc prog.c $(pkg-config --cflags --libs klreport)
# Its prefix is the one installed into, also when `cmake --install --prefix`
# overrides the configured one: the file is configured here with the prefix
# left open, and again at install time.
set(klreport_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(KLREPORT_PC_PREFIX "@KLREPORT_PC_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(KLREPORT_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(KLREPORT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# The library is C++: a C program links the C++ runtime as well, which the
# shared library brings itself (klreport_runtime_libs, cxx_runtime.cmake).
list(TRANSFORM klreport_runtime_libs PREPEND -l OUTPUT_VARIABLE klreport_runtime)
list(JOIN klreport_runtime " " klreport_runtime)
# What the library asks of every program that links it (an instrumented
# build: its runtime).
get_target_property(klreport_link_options klreport INTERFACE_LINK_OPTIONS)
set(KLREPORT_PC_LIBS "")
if(klreport_link_options)
  list(JOIN klreport_link_options " " klreport_link_options)
  set(KLREPORT_PC_LIBS " ${klreport_link_options}")
endif()
if(KLREPORT_SHARED)
  set(KLREPORT_PC_CFLAGS " -DKLREPORT_SHARED")
  set(KLREPORT_PC_LIBS_PRIVATE "\nLibs.private: ${klreport_runtime}")
else()
  set(KLREPORT_PC_CFLAGS "")
  string(APPEND KLREPORT_PC_LIBS " ${klreport_runtime}")
  set(KLREPORT_PC_LIBS_PRIVATE "")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/klreport.pc.in ${PROJECT_BINARY_DIR}/klreport.pc.in @ONLY)
install(CODE "
  set(KLREPORT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/klreport.pc.in\" \"${PROJECT_BINARY_DIR}/klreport.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/klreport.pc DESTINATION ${klreport_pc_dir})
