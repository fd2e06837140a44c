# symbols_of(OUT FILE...): nm's demangled listing of the objects and
# libraries, for the checks that a build holds no test-only code. Needs NM.
function(symbols_of out)
  execute_process(COMMAND ${NM} -C ${ARGN} OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed: ${errors}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()
