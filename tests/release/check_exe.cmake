# Checks the shipped exe as a file: run with
#   cmake -DEXE=x.exe -DOBJDUMP=objdump -DLIMIT=bytes "-DDLLS=a.dll;b.dll"
#         "-DPATHS=/src;/build" -P check_exe.cmake
# Its size stays within LIMIT, it imports only the DLLs named in DLLS (any
# case), its PE header carries no link time, and no string in it names one
# of PATHS (the machine's source and build folders).
cmake_minimum_required(VERSION 3.25)

set(problems "")

file(SIZE ${EXE} size)
if(size GREATER LIMIT)
  string(APPEND problems "\n  ${size} bytes, more than the ${LIMIT} allowed")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(TOLOWER "${DLLS}" allowed)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  string(APPEND problems "\n  no imports found: objdump's output was not understood")
endif()
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST allowed)
    string(APPEND problems "\n  imports ${dll}, which is not one of Windows' own DLLs listed for the program")
  endif()
endforeach()

# The PE header's TimeDateStamp: 8 bytes into the header that e_lfanew names.
file(READ ${EXE} offset_hex OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" offset_hex "${offset_hex}")
math(EXPR stamp_offset "${offset_hex} + 8")
file(READ ${EXE} stamp OFFSET ${stamp_offset} LIMIT 4 HEX)
if(NOT stamp STREQUAL "00000000")
  string(APPEND problems "\n  the PE header carries a link time (0x${stamp}, little-endian)")
endif()

file(STRINGS ${EXE} texts)
foreach(path IN LISTS PATHS)
  string(FIND "${texts}" "${path}" at)
  if(NOT at EQUAL -1)
    string(APPEND problems "\n  names the build machine's folder ${path}")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${EXE}:${problems}")
endif()
message(STATUS "${EXE}: ${size} bytes of ${LIMIT}, imports ${imports}")
