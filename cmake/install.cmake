# cmake --install: the headers, the library, the command with its man page,
# the CMake package (find_package(klreport CONFIG)) and the pkg-config file,
# all below the GNU directories of the prefix (KLREPORT_INSTALL).
if(NOT KLREPORT_INSTALL)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KLREPORT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/klreport)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/klreport DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(TARGETS klreport EXPORT klreport-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET klreport_cli)
  if(KLREPORT_SHARED AND NOT IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
    # The installed command finds the library beside it wherever the prefix
    # is moved to.
    file(RELATIVE_PATH klreport_bin_to_lib ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(klreport_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${klreport_bin_to_lib}")
  endif()
  install(TARGETS klreport_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cli/klreport.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The CMake package: klreport::klreport, usable with any newer release of the
# same major version.
install(EXPORT klreport-targets NAMESPACE klreport:: DESTINATION ${KLREPORT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/klreport-config.cmake.in
                              ${PROJECT_BINARY_DIR}/klreport-config.cmake INSTALL_DESTINATION ${KLREPORT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/klreport-config-version.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/klreport-config.cmake ${PROJECT_BINARY_DIR}/klreport-config-version.cmake
        DESTINATION ${KLREPORT_CMAKE_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/pkg_config.cmake)
