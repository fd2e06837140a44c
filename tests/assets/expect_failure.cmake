# Runs the asset scrambler on a bad table and passes only when it fails with
# a message matching EXPECT. Arguments: TOOL, TABLE, SOURCE_DIR, OUT, EXPECT.
execute_process(
  COMMAND ${TOOL} ${TABLE} ${SOURCE_DIR} 0x5A ${OUT}.h ${OUT}.cpp
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(result EQUAL 0)
  message(FATAL_ERROR "the scrambler accepted ${TABLE}")
endif()
if(NOT errors MATCHES "${EXPECT}")
  message(FATAL_ERROR "expected a message matching '${EXPECT}', got: ${errors}")
endif()
message(STATUS "refused as expected: ${errors}")
