# Read by ctest, through the include file tests/e2e/CMakeLists.txt
# generates for the groups that run a test per case: each group program's
# own list of cases, and a test per case in every prefix. As
# gtest_discover_tests does, but with today's test names, each prefix's own
# emulator, a scratch folder per test, and the heap tier's exclusions read
# from the list.
#
# The list is what the program prints for --gtest_list_tests, kept beside it
# as PROGRAM.cases and made again once it is older than the program: for
# all the programs at once, in one 32-bit sandbox (a Wine start, about a
# second, before ctest runs anything).
# Names: a case is the last part of its GoogleTest name, "_" read as "-"
# (RoundTrip.Matches/no_greeting is the case no-greeting), so the case names
# are GoogleTest's own and nothing else lists them. A case of a suite whose
# name begins with "NotHeap/" is left out of the heap tier.

# e2e_list_programs(LISTER EMULATOR... PROGRAMS EXE...): makes EXE.cases
# where it is missing or older than EXE. The emulator's last word (wine)
# runs each program in the one sandbox the words before it make; a listing
# that has not ended after 120 s fails. In e2e_listing_failure, why the
# lists could not be made, if they could not.
function(e2e_list_programs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LISTER;PROGRAMS")
  set(e2e_listing_failure "" PARENT_SCOPE)
  set(stale FALSE)
  foreach(program IN LISTS arg_PROGRAMS)
    if(NOT EXISTS "${program}.cases" OR NOT "${program}.cases" IS_NEWER_THAN "${program}")
      set(stale TRUE)
    endif()
  endforeach()
  if(NOT stale)
    return()
  endif()
  set(sandbox ${arg_LISTER})
  list(POP_BACK sandbox runner)
  # Each list written whole and then renamed: another ctest may be reading.
  execute_process(
    COMMAND ${sandbox} sh -c
      "for program; do \"$0\" \"$program\" --gtest_list_tests >\"$program.cases.$$\" && mv \"$program.cases.$$\" \"$program.cases\" || exit 1; done"
      ${runner} ${arg_PROGRAMS}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    list(JOIN arg_LISTER " " lister)
    set(e2e_listing_failure "${lister} PROGRAM --gtest_list_tests, for ${arg_PROGRAMS}: ${result}\n${output}${errors}"
      PARENT_SCOPE)
  endif()
endfunction()

# e2e_listed_cases(EXE): in e2e_cases, "FILTER|CASE|heap" or
# "FILTER|CASE|not-heap" for each case of EXE.cases; in e2e_listing_error,
# why there are none, if there are none.
function(e2e_listed_cases program)
  set(e2e_listing_error "${e2e_listing_failure}" PARENT_SCOPE)
  set(cases "")
  if(EXISTS "${program}.cases")
    file(STRINGS "${program}.cases" lines)
  else()
    set(lines "")
  endif()
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ #\r]+)")
      set(test "${CMAKE_MATCH_1}")
      string(REGEX REPLACE ".*/" "" case "${test}")
      string(REPLACE "_" "-" case "${case}")
      set(tier heap)
      if(suite MATCHES "^NotHeap/")
        set(tier not-heap)
      endif()
      list(APPEND cases "${suite}.${test}|${case}|${tier}")
    elseif(line MATCHES "^([^ #\r]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT cases AND NOT e2e_listing_failure)
    set(e2e_listing_error "${program} lists no cases" PARENT_SCOPE)
  endif()
  set(e2e_cases "${cases}" PARENT_SCOPE)
endfunction()

# e2e_add_case_tests(NAME NAME ERRORS FILE TIMEOUT SECONDS [COST N] [HEAP]
#                    COMMAND EMULATOR... EXE ARGUMENTS ARGS... [EXTRA ARGS...]
#                    [LABELS ...] [ENVIRONMENT VAR=VALUE...]): test NAME.CASE
# for each case of e2e_cases (in the heap tier, HEAP, only those it runs):
# COMMAND --gtest_filter=FILTER ARGUMENTS @TEST_TMPDIR@/work EXTRA, its work
# folder in its sandbox's scratch folder. Without a list, test NAME, which
# fails saying why (written into FILE here, as ctest reads this file).
function(e2e_add_case_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "HEAP" "NAME;ERRORS;TIMEOUT;COST" "COMMAND;ARGUMENTS;EXTRA;LABELS;ENVIRONMENT")
  if(e2e_listing_error)
    file(WRITE "${arg_ERRORS}" "${e2e_listing_error}\n")
    add_test(${arg_NAME} sh -c "cat \"\$1\"; exit 1" sh "${arg_ERRORS}")
    return()
  endif()
  foreach(entry IN LISTS e2e_cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 filter)
    list(GET fields 1 case)
    list(GET fields 2 tier)
    if(arg_HEAP AND tier STREQUAL not-heap)
      continue()
    endif()
    add_test(${arg_NAME}.${case} ${arg_COMMAND} --gtest_filter=${filter} ${arg_ARGUMENTS} @TEST_TMPDIR@/work
      ${arg_EXTRA})
    set_tests_properties(${arg_NAME}.${case} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}" TIMEOUT ${arg_TIMEOUT})
    if(arg_LABELS)
      set_tests_properties(${arg_NAME}.${case} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    if(arg_COST)
      set_tests_properties(${arg_NAME}.${case} PROPERTIES COST ${arg_COST})
    endif()
  endforeach()
endfunction()
