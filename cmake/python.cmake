# The one Python interpreter of the build: the tests' checks of the JSON
# Lines and the pictures run on it, and the Python package is tested with it
# and installed where it looks. Found only when one of them is built, and
# never in a cross build, whose library the build host cannot load.
if(CMAKE_CROSSCOMPILING OR NOT (KLREPORT_BUILD_TESTS OR KLREPORT_BUILD_PYTHON))
  return()
endif()

# Debian's interpreter is the one that sees Debian's python3-pandas; a pyenv
# or conda python3 ahead of it in PATH does not.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 3.9 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "klreport: no Python 3.9 or later; the checks and the package that need it are left out")
endif()
