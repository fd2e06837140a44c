# Fails unless the program is built without the capture tool's recorder:
# none of the objects and libraries TarvikPrinterInfo.exe is linked from
# defines or uses a recorder symbol, and its transfer keeps its own names;
# the tool's copy of the same sources does use them (so the check can fail);
# and the stripped exe does not hold the capture format's first line, which
# the tool's exe does.
string(REPLACE "|" ";" program_inputs "${PROGRAM_INPUTS}")
string(REPLACE "|" ";" tool_inputs "${TOOL_INPUTS}")
set(recorder_symbols transferWriteCommand transferReadResponse recordedCreateFileA recordedCancelIo)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/nm_symbols.cmake)

symbols_of(program_symbols ${program_inputs})
foreach(symbol ${recorder_symbols} startRecording recordPipeOpen noteReadCancelled)
  if(program_symbols MATCHES "${symbol}")
    message(FATAL_ERROR "the program's build holds the recorder's ${symbol}")
  endif()
endforeach()
foreach(symbol writeCommand readResponse)
  if(NOT program_symbols MATCHES " T ${symbol}\\(")
    message(FATAL_ERROR "the program's build does not define ${symbol} itself")
  endif()
endforeach()

symbols_of(tool_symbols ${tool_inputs})
foreach(symbol ${recorder_symbols})
  if(NOT tool_symbols MATCHES "${symbol}")
    message(FATAL_ERROR "the tool's copy of the link sources lacks ${symbol}: the check has gone blind")
  endif()
endforeach()

file(STRINGS "${PROGRAM}" program_lines REGEX "printer-capture session")
file(STRINGS "${TOOL}" tool_lines REGEX "printer-capture session")
if(program_lines)
  message(FATAL_ERROR "the program's exe holds the capture format: ${program_lines}")
endif()
if(NOT tool_lines)
  message(FATAL_ERROR "the tool's exe lacks the capture format's first line: the check has gone blind")
endif()
message(STATUS "the program's build holds no recorder")
