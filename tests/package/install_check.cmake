# Installs the build in BUILD_DIR into a fresh PREFIX and checks what lands
# there: the files of EXPECTED and none of ABSENT (paths below PREFIX); COMMAND, when given, is the installed command, which
# must run from the prefix alone and give EXAMPLE's golden CSV report.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} COMMAND_ERROR_IS_FATAL ANY)

set(missing "")
foreach(path IN LISTS EXPECTED)
  if(NOT EXISTS ${PREFIX}/${path})
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()
foreach(path IN LISTS ABSENT)
  if(EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "installed, but should not be: ${path}")
  endif()
endforeach()

if(COMMAND)
  execute_process(COMMAND ${PREFIX}/${COMMAND} ${EXAMPLE}.txt OUTPUT_FILE ${PREFIX}.csv COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PREFIX}.csv ${EXAMPLE}.csv RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the installed command's report of ${EXAMPLE}.txt differs from ${EXAMPLE}.csv")
  endif()
endif()
