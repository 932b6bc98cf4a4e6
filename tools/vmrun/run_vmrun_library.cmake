# Programs against the core library: System.arraycopy, String and Math work without a
# game world; a native of the game's (java.io.Input) is a runtime error naming it, and
# --quiet keeps such errors. VMRUN, JCC, LIBRARY (the core library folder), SOURCE
# (this test's sources), FOLDER (work).
file(REMOVE_RECURSE ${FOLDER})
file(COPY ${SOURCE}/lib DESTINATION ${FOLDER})
include(${CMAKE_CURRENT_LIST_DIR}/compile_package.cmake)
compile_package(lib)

# method, argument (- for none), result
set(cases
    "copies|-|114 24"
    "text|abc,def,ghi|BC, 11 2 def"
    "text|x| 1 -1 "
    "math|-|1.4142 1.0 1"
    "length|-|5")
foreach(c ${cases})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 method)
  list(GET c 1 argument)
  list(GET c 2 result)
  if(argument STREQUAL "-")
    set(argument "")
  endif()
  execute_process(COMMAND ${VMRUN} ${FOLDER} lib.Uses ${method} ${argument} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${result}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "vmrun lib.Uses ${method} (status ${status}): '${out}' '${err}', expected '${result}'")
  endif()
endforeach()

set(expected "Runtime error in thread 'VMRUN'\nnative java.io.Input.getAxis(II)F needs the game world, which is not running\n\nlib.Uses:axis (line:42)\n")
foreach(quiet "" "--quiet")
  execute_process(COMMAND ${VMRUN} ${quiet} ${FOLDER} lib.Uses axis OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 1 OR NOT out STREQUAL "5\n" OR NOT err STREQUAL expected)
    message(FATAL_ERROR "vmrun ${quiet} lib.Uses axis (status ${status}): '${out}' '${err}', expected '${expected}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
