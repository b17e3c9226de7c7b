# GoogleTest for a cross build: Debian's packaged libraries are built for the
# host, so its sources (package googletest) are built here with the target's
# compiler. Its own CMake gives the names GTest::gtest, GTest::gmock and
# their _main libraries, as find_package(GTest) does.
set(KLREPORT_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built for a cross build")
if(NOT EXISTS ${KLREPORT_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${KLREPORT_GTEST_SOURCE_DIR}: apt-get install googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KLREPORT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its headers as system headers, as an installed GoogleTest's are: the
# project's warnings are not theirs.
foreach(library gtest gmock)
  get_target_property(headers ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${library} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${headers}")
endforeach()
