# The technician's README quotes the interface texts as the program shows
# them: run with -DREADME=package/README.txt.in -DTEXTS=assets/text. Each text
# below must stand in it, in double quotes and on one line, so that an edited
# interface text cannot leave the README describing another one.
cmake_minimum_required(VERSION 3.25)

set(quoted
  get_data_button open_report_button model_label serial_label version_label crum_label
  message_caption reading_status done_status failure_status thread_start_failure)

file(READ ${README} readme)
set(missing "")
foreach(name IN LISTS quoted)
  file(READ ${TEXTS}/${name}.txt text)
  string(REGEX REPLACE "\r?\n$" "" text "${text}")
  string(FIND "${readme}" "\"${text}\"" at)
  if(at EQUAL -1)
    string(APPEND missing "\n  \"${text}\" (${name}.txt)")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${README} does not quote:${missing}")
endif()
