# How the library is built in either flavour, and klreport_internal: the
# library with every symbol reachable, for the in-tree programs that reach
# into the driver and the analyser (the test suite).

# Position-independent in both flavours, so that the static library can go
# into another shared object.
set_target_properties(klreport PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(NOT KLREPORT_SHARED)
  add_library(klreport_internal ALIAS klreport)
  return()
endif()

# The shared library exports what export.h marks with KLREPORT_API (the C
# interface and the facade) and nothing else. Its soname carries the major
# version: a new major version is the only break of its interface.
set_target_properties(klreport PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
# A program that links the Windows DLL needs KLREPORT_SHARED for its imports.
target_compile_definitions(klreport PRIVATE KLREPORT_BUILDING_SHARED INTERFACE KLREPORT_SHARED)

# The same objects once more as a static library: hidden symbols still link
# statically. It passes on what klreport requires of its users and links, as
# set above this file's include.
add_library(klreport_internal STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:klreport>)
foreach(requirement INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS)
  get_target_property(value klreport ${requirement})
  if(value)
    set_property(TARGET klreport_internal PROPERTY ${requirement} "${value}")
  endif()
endforeach()
get_target_property(klreport_links klreport LINK_LIBRARIES)
if(klreport_links)
  target_link_libraries(klreport_internal PUBLIC ${klreport_links})
endif()
