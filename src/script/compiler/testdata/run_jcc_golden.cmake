# Compiles the sources of SOURCE (a folder holding package folders) with JCC in a fresh
# WORK folder beside the core library LIBRARY; the listing and line map of CLASS (folder/Simple) must equal the files
# beside the source.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK} FILES_MATCHING PATTERN "*.java")
file(COPY ${LIBRARY} DESTINATION ${WORK})
get_filename_component(package ${CLASS} DIRECTORY)
execute_process(COMMAND ${JCC} ${package} WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "jcc ${package} (status ${status}): ${out}${err}")
endif()
foreach(ext bc map)
  file(READ ${WORK}/${CLASS}.${ext} got HEX)
  file(READ ${SOURCE}/${CLASS}.${ext} expected HEX)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${CLASS}.${ext} differs from the golden file")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
