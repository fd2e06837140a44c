# Fails unless the program is built without the benchmark's counting
# wrappers: none of the objects and libraries TarvikPrinterInfo.exe is linked
# from defines or calls one, while the benchmark's copy of the same sources
# calls them (else the check has gone blind).
string(REPLACE "|" ";" program_inputs "${PROGRAM_INPUTS}")
string(REPLACE "|" ";" bench_inputs "${BENCH_INPUTS}")
set(hooks benchSleep benchSetWindowTextA benchSetWindowTextW)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/nm_symbols.cmake)

symbols_of(program_symbols ${program_inputs})
symbols_of(bench_symbols ${bench_inputs})
foreach(hook ${hooks})
  if(program_symbols MATCHES "${hook}")
    message(FATAL_ERROR "the program's build holds the benchmark's ${hook}")
  endif()
  if(NOT bench_symbols MATCHES " U ${hook}\\(")
    message(FATAL_ERROR "the benchmark's copy does not call ${hook}: the check has gone blind")
  endif()
endforeach()
message(STATUS "the program's build holds no counting wrapper")
