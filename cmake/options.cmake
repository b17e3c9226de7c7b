# Every option of the build, in one place. KLREPORT_BUILD_<PART> builds a part
# beside the library; the others choose how it is built. A project that adds
# klreport with add_subdirectory gets the library alone: what is on by default
# at the top level is off there, so that the parent's `all` builds nothing
# else, its configure runs no Python, and its cache gains only these options.
#
#   option                  top level  subproject
#   KLREPORT_BUILD_CLI      ON         OFF        the command and the facade example
#   KLREPORT_BUILD_TESTS    ON         OFF        the test suite
#   KLREPORT_BUILD_TOOLS    ON         OFF        the generators of examples and samples
#   KLREPORT_BUILD_PYTHON   ON         OFF        the Python package's library, tests and install
#   KLREPORT_BUILD_BENCH    OFF        OFF        the benchmarks (Google Benchmark)
#   KLREPORT_BUILD_FUZZ     OFF        OFF        the libFuzzer harnesses, everything instrumented (clang)
#   KLREPORT_BUILD_WEB      OFF        OFF        the WebAssembly module and page (Emscripten)
#   KLREPORT_SHARED         BUILD_SHARED_LIBS     the library shared rather than static
#   KLREPORT_INSTALL        ON         OFF        install rules
#   KLREPORT_WERROR         ON         OFF        warnings of klreport's own code as errors
#   KLREPORT_SANITIZE       OFF        OFF        everything under AddressSanitizer and UBSan
#   KLREPORT_COVERAGE       OFF        OFF        the library instrumented for coverage
#
# The Python package loads the library into the build host's interpreter, so
# a cross build leaves it out by default.

set(KLREPORT_TOP_LEVEL OFF)
if(CMAKE_CURRENT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR)
  set(KLREPORT_TOP_LEVEL ON)
endif()
set(klreport_python_default OFF)
if(KLREPORT_TOP_LEVEL AND NOT CMAKE_CROSSCOMPILING)
  set(klreport_python_default ON)
endif()

option(KLREPORT_BUILD_CLI "Build the klreport command-line tool" ${KLREPORT_TOP_LEVEL})
option(KLREPORT_BUILD_TESTS "Build the klreport test suite" ${KLREPORT_TOP_LEVEL})
option(KLREPORT_BUILD_TOOLS "Build the example and sample generators" ${KLREPORT_TOP_LEVEL})
option(KLREPORT_BUILD_PYTHON "Build, test and install the Python package (needs Python 3.9)"
       ${klreport_python_default})
option(KLREPORT_BUILD_BENCH "Build the benchmarks (needs Google Benchmark)" OFF)
option(KLREPORT_BUILD_FUZZ "Build the libFuzzer harnesses, everything instrumented for them (needs clang)" OFF)
option(KLREPORT_BUILD_WEB "Build the WebAssembly module and the page (Emscripten toolchain, scripts/build-web)" OFF)
option(KLREPORT_SHARED "Build klreport as a shared library" ${BUILD_SHARED_LIBS})
option(KLREPORT_INSTALL "Generate klreport's install rules" ${KLREPORT_TOP_LEVEL})
option(KLREPORT_WERROR "Treat warnings in klreport's own code as errors" ${KLREPORT_TOP_LEVEL})
option(KLREPORT_SANITIZE "Build everything with AddressSanitizer and UBSan" OFF)
option(KLREPORT_COVERAGE "Instrument the library for line and branch coverage" OFF)

if(KLREPORT_BUILD_PYTHON AND CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "KLREPORT_BUILD_PYTHON: the build host's Python cannot load a cross-built library")
endif()
