# Runtime errors through vmrun: each method's fault is printed once with its script
# stack trace, and the tool ends with status 1 after the result; a compile error of
# jcc is printed once, ends it with status 1 and leaves no crash dump. VMRUN, JCC,
# LIBRARY (the core library folder), SOURCE (this test's sources), FOLDER (work).
file(REMOVE_RECURSE ${FOLDER})
file(COPY ${SOURCE}/ DESTINATION ${FOLDER})
include(${CMAKE_CURRENT_LIST_DIR}/compile_package.cmake)
compile_package(t)

# method, message, source line of the fault, result
set(cases
    "divide|Division by zero|9|0"
    "remainder|Modulo by zero|10|0"
    "nullField|Thread::run: nullPointerException (field access)|11|0"
    "nullMethod|Thread::callmethod: null.methodcall (t.Faults.m()I)|12|0"
    "index|Instance::getArrayElement: index (5) out of bounds (2)|13|0"
    "negativeSize|Thread::run: negative array size (-3)|14|0"
    "badCast|Thread::run: bad cast of t.Faults to java.lang.String|15|1")
foreach(c ${cases})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 method)
  list(GET c 1 text)
  list(GET c 2 line)
  list(GET c 3 result)
  execute_process(COMMAND ${VMRUN} ${FOLDER} t.Faults ${method} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  set(expected "Runtime error in thread 'VMRUN'\n${text}\n\nt.Faults:${method} (line:${line})\n")
  if(NOT status EQUAL 1 OR NOT err STREQUAL expected OR NOT out STREQUAL "${result}\n")
    message(FATAL_ERROR "vmrun t.Faults ${method} (status ${status}): '${out}' '${err}', expected '${expected}'")
  endif()
endforeach()

execute_process(COMMAND ${VMRUN} ${FOLDER} t.Faults nested OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT err MATCHES "t.Faults:divide \\(line:9\\)\nt.Faults:nested \\(line:16\\)\n$")
  message(FATAL_ERROR "vmrun t.Faults nested (status ${status}): '${out}' '${err}'")
endif()
execute_process(COMMAND ${VMRUN} ${FOLDER} t.Faults clean OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out STREQUAL "42\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "vmrun t.Faults clean (status ${status}): '${out}' '${err}'")
endif()

execute_process(COMMAND ${JCC} bad WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
file(GLOB dumps ${FOLDER}/DebugInfo_*.dmp)
if(NOT status EQUAL 1 OR dumps OR NOT err STREQUAL "jcc: !Cannot parse \"missing\" in file \"bad.Broken\" at line 5\n")
  message(FATAL_ERROR "jcc bad (status ${status}): '${out}' '${err}' ${dumps}")
endif()
file(REMOVE_RECURSE ${FOLDER})
