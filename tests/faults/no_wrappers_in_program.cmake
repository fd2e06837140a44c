# Fails unless the program is built without the fault copy's wrappers: none
# of the objects and libraries TarvikPrinterInfo.exe is linked from defines
# or calls one, while the fault copy's objects call them (else the check has
# gone blind).
string(REPLACE "|" ";" program_inputs "${PROGRAM_INPUTS}")
string(REPLACE "|" ";" fault_inputs "${FAULT_INPUTS}")

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/nm_symbols.cmake)

symbols_of(program_symbols ${program_inputs})
symbols_of(fault_symbols ${fault_inputs})
if(program_symbols MATCHES "fault[A-Z_]")
  string(REGEX MATCH "[^\n]*fault[A-Z_][^\n]*" line "${program_symbols}")
  message(FATAL_ERROR "the program's build holds a fault wrapper: ${line}")
endif()
foreach(wrapper faultMalloc fault_CreateFileA fault_SetWindowTextA fault_fwrite fault__beginthread)
  if(NOT fault_symbols MATCHES " U _?${wrapper}")
    message(FATAL_ERROR "the fault copy does not call ${wrapper}: the check has gone blind")
  endif()
endforeach()
message(STATUS "the program's build holds no fault wrapper")
