# compile_package(PACKAGE): compiles FOLDER/PACKAGE with JCC beside a copy of LIBRARY
# (the core library folder) in FOLDER; a compile error ends the test.
function(compile_package package)
  file(COPY ${LIBRARY} DESTINATION ${FOLDER})
  execute_process(COMMAND ${JCC} ${package} WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "jcc ${package} (status ${status}): ${out}${err}")
  endif()
endfunction()
