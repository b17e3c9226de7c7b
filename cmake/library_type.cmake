# Static or shared: KLREPORT_SHARED, which follows BUILD_SHARED_LIBS unless
# it is set itself. Only the library follows it; the project's helper
# libraries stay static.
option(KLREPORT_SHARED "Build klreport as a shared library" ${BUILD_SHARED_LIBS})
if(KLREPORT_SHARED)
  set(KLREPORT_LIBRARY_TYPE SHARED)
else()
  set(KLREPORT_LIBRARY_TYPE STATIC)
endif()
