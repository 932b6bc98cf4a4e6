# A racing-line file with a line that makes no segment: airace races on the others and
# warns of it once, naming the file and the line; --quiet prints no warning. RACINGLINE,
# AIRACE, TRACK (a description), CAR, FOLDER (work).
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${RACINGLINE} ${TRACK} ${FOLDER} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "racingline ${TRACK} (status ${status}): ${err}")
endif()
file(STRINGS ${FOLDER}/race.txt records)
list(LENGTH records count)
math(EXPR bad "${count} + 1")
file(APPEND ${FOLDER}/race.txt "not a segment\n")
foreach(quiet "" "--quiet")
  execute_process(COMMAND ${AIRACE} ${quiet} ${CAR} race.txt --bots 1 --laps 1 WORKING_DIRECTORY ${FOLDER}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(expected "airace: race.txt: warning: Racing line: 1 lines skipped (line ${bad})\n")
  if(quiet)
    set(expected "")
  endif()
  if(NOT status EQUAL 0 OR NOT err STREQUAL expected OR NOT out MATCHES "\nbot 0: launched at [^\n]*, 1 laps,")
    message(FATAL_ERROR "airace ${quiet} (status ${status}): '${err}', expected '${expected}'\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
