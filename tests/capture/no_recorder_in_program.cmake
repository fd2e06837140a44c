# Fails unless the program is built without the capture tool's recorder:
# none of the objects and libraries TarvikPrinterInfo.exe is linked from
# defines or uses a recorder symbol and its writeCommand/readResponse are its
# own (printer_io), while the tool's recorder does define the recorder's
# symbols (so the check can fail); and the stripped exe does not hold the
# capture format's first line, which the tool's exe does.
string(REPLACE "|" ";" program_inputs "${PROGRAM_INPUTS}")
set(recorder_symbols startRecording recordPipes finishRecording)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/nm_symbols.cmake)

symbols_of(program_symbols ${program_inputs})
foreach(symbol ${recorder_symbols})
  if(program_symbols MATCHES "${symbol}")
    message(FATAL_ERROR "the program's build holds the recorder's ${symbol}")
  endif()
endforeach()
symbols_of(io_symbols ${PROGRAM_IO})
foreach(symbol writeCommand readResponse)
  if(NOT io_symbols MATCHES " T ${symbol}\\(")
    message(FATAL_ERROR "the program's printer_io does not define ${symbol}")
  endif()
endforeach()

symbols_of(tool_symbols ${RECORDER})
foreach(symbol ${recorder_symbols} writeCommand readResponse)
  if(NOT tool_symbols MATCHES " T ${symbol}\\(")
    message(FATAL_ERROR "the tool's recorder lacks ${symbol}: the check has gone blind")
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
