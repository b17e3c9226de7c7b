# The names a test binary lists are the same from run to run and print no
# raw bytes of a parameter: a case without a PrintTo of its own shows as
# "N-byte object <...>", pointers and padding included, so its listing
# changes every run and says nothing to the reader.
#   cmake -DBINARY=TEST_BINARY -P list_tests_check.cmake
foreach(run first second)
  execute_process(COMMAND ${BINARY} --gtest_list_tests OUTPUT_VARIABLE ${run} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${BINARY} --gtest_list_tests failed: ${failed}")
  endif()
endforeach()
if(NOT first STREQUAL second)
  message(FATAL_ERROR "${BINARY} lists other test names on a second run")
endif()
string(REGEX MATCHALL "[^\n]*byte object[^\n]*" raw "${first}")
if(raw)
  list(JOIN raw "\n" raw)
  message(FATAL_ERROR "parameters listed as raw bytes (give their case a PrintTo):\n${raw}")
endif()
string(REGEX MATCHALL "\n  [^\n]*" names "${first}")
list(LENGTH names count)
message(STATUS "${count} tests listed, the same twice, with readable parameters")
