# Fails when the library holds a writable static outside the run state.
#
#   cmake -DNM=nm "-DOBJECTS=a.o|b.o|..." -P writable_statics.cmake
#
# OBJECTS are the library's own object files (or the static library): a
# shared library would add the C runtime's start and end objects.
#
# Every buffer a run writes belongs in the run's state; what may stay in the
# library's writable data is listed below, each with the reason it is
# process-wide. nm's System V form names each symbol's section: .bss, .data
# (but not .data.rel.ro, which is read-only once relocated), .tbss and .tdata.
set(allowed
  # The facade's buffer, one for every instance, and the lock it is used under.
  "UnmanagedWrap::MyKLNativeWrapper::MyStrBuffer"
  "UnmanagedWrap::\\(anonymous namespace\\)::buffer_mutex"
  # The thread's state: a pointer per thread, and the compiler's flag that it
  # is to be freed as the thread ends.
  "klreport::\\(anonymous namespace\\)::thread_state"
  "__tls_guard"
  # The compiler's reference to its exception personality routine.
  "DW.ref.__gxx_personality_v0"
  # AddressSanitizer's marks of the globals it watches (a sanitizer build
  # only): one byte per global, never the global itself.
  "__odr_asan\\."
)
string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND ${NM} -C -f sysv ${objects} OUTPUT_VARIABLE table RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "${NM} could not read the objects: ${OBJECTS}")
endif()
string(REPLACE "\n" ";" rows "${table}")
set(found 0)
set(offending "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "\\|")
    continue()
  endif()
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields n)
  if(n LESS 7)
    continue()
  endif()
  list(GET fields 0 name)
  list(GET fields 6 section)
  string(STRIP "${name}" name)
  string(STRIP "${section}" section)
  if(NOT section MATCHES "^\\.(bss|data|tbss|tdata)" OR section MATCHES "^\\.data\\.rel\\.ro")
    continue()
  endif()
  math(EXPR found "${found} + 1")
  set(ok FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "^${pattern}")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND offending "${section} ${name}")
  endif()
endforeach()
if(found EQUAL 0)
  message(FATAL_ERROR "no writable symbol read from the objects: are they the library's?")
endif()
if(offending)
  list(JOIN offending "\n  " text)
  message(FATAL_ERROR "writable statics outside the run state:\n  ${text}")
endif()
message(STATUS "${found} writable symbols, each allowed")
