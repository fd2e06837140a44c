# Packs the release zip (see CMakeLists.txt here): run with
#   cmake -DZIP=zip -DPROGRAMS=programs.txt -DREADME=README.txt -DSTAGE=dir -DOUT=x.zip -P make_package.cmake
# PROGRAMS names one program file a line. The zip holds them, README.txt and
# SHA256SUMS (in sha256sum's format, over every other file, with CR LF line
# ends for Notepad; sha256sum -c takes them), at its top level, in that order. Every entry is dated SOURCE_DATE_EPOCH (the
# environment's, else 1980-01-01, the zip format's first day), has a fixed
# mode, and carries no owner or access time: same files, same zip.
cmake_minimum_required(VERSION 3.25)

foreach(variable ZIP PROGRAMS README STAGE OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_package: ${variable} is not set")
  endif()
endforeach()
if(NOT ZIP)
  message(FATAL_ERROR "make_package: Info-ZIP's zip is needed (Debian: apt-get install zip)")
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch 315532800)
elseif(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS 315532800)
  message(FATAL_ERROR "make_package: SOURCE_DATE_EPOCH '${epoch}' is not a time from 1980 on, in seconds")
endif()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(REMOVE ${OUT}) # zip would add to an archive that exists

file(STRINGS ${PROGRAMS} programs)
set(entries "")
foreach(program IN LISTS programs)
  get_filename_component(name ${program} NAME)
  file(COPY_FILE ${program} ${STAGE}/${name})
  file(CHMOD ${STAGE}/${name} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND entries ${name})
endforeach()

file(COPY_FILE ${README} ${STAGE}/README.txt)
list(APPEND entries README.txt)

set(sums "")
foreach(entry IN LISTS entries)
  file(SHA256 ${STAGE}/${entry} hash)
  string(APPEND sums "${hash}  ${entry}\r\n")
endforeach()
file(WRITE ${STAGE}/SHA256SUMS "${sums}")
list(APPEND entries SHA256SUMS)

foreach(entry README.txt SHA256SUMS)
  file(CHMOD ${STAGE}/${entry} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# zip keeps the file's modification time, in local time: fix both.
execute_process(COMMAND touch -d @${epoch} ${entries} WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make_package: could not date the files")
endif()
# -X: no owners, no extra times; -D: no folder entries.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP} -X -D -q -9 ${OUT} ${entries}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make_package: zip failed")
endif()
message(STATUS "package: ${OUT}")
