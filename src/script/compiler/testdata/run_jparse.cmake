# Runs jparse on SOURCE. With EXPECTED, the printed tree must equal that file; with
# ERROR, the tool must fail with status 1 and show that text.
execute_process(COMMAND ${JPARSE} ${SOURCE} OUTPUT_VARIABLE tree ERROR_VARIABLE shown
                RESULT_VARIABLE status)
if(DEFINED EXPECTED)
  file(READ ${EXPECTED} expected)
  if(NOT status EQUAL 0 OR NOT tree STREQUAL expected)
    message(FATAL_ERROR "jparse ${SOURCE} (status ${status}):\n${tree}${shown}")
  endif()
else()
  string(FIND "${shown}" "${ERROR}" found)
  if(NOT status EQUAL 1 OR found EQUAL -1)
    message(FATAL_ERROR "jparse ${SOURCE} should fail with \"${ERROR}\" (status ${status}):\n${shown}")
  endif()
endif()
