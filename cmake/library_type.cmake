# Static or shared: KLREPORT_SHARED (cmake/options.cmake), which follows
# BUILD_SHARED_LIBS unless it is set itself. Only the library follows it; the
# project's helper libraries stay static.
if(KLREPORT_SHARED)
  set(KLREPORT_LIBRARY_TYPE SHARED)
else()
  set(KLREPORT_LIBRARY_TYPE STATIC)
endif()
