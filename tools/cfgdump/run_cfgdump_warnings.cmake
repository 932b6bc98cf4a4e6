# A .cfg with three damaged lines: cfgdump warns of each, naming the file and the line,
# and dumps what the file without them gives; --quiet prints no warning. CFGDUMP, FOLDER
# (work).
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
set(head "; a car\nbody 0 0 0 0 0 0 1200 box 0.9 0.3 2.1\nmass 1200\n")
set(tail "ratios 5 2.8 1.8 1.3 1.0 0.83 0 -3.2\ndriver 0 1\n")
file(WRITE ${FOLDER}/clean.cfg "${head}${tail}")
# Lines 4, 6 and 7: an unknown keyword, a pedal that is none, a camera beyond the last.
file(WRITE ${FOLDER}/damaged.cfg "${head}whee1 -0.8 -0.15 -1.3\n\npedal 2 1 1 1\ncontroller 99\n${tail}")
set(expected "cfgdump: damaged.cfg: line 4: warning: Unknown .cfg keyword ignored: whee1
cfgdump: damaged.cfg: line 6: warning: Invalid .cfg line ignored: pedal 2 1 1 1
cfgdump: damaged.cfg: line 7: warning: Invalid .cfg line ignored: controller 99
")

execute_process(COMMAND ${CFGDUMP} clean.cfg WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE clean ERROR_VARIABLE err
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR clean STREQUAL "")
  message(FATAL_ERROR "cfgdump clean.cfg (status ${status}): '${err}'")
endif()
function(check name warnings)
  execute_process(COMMAND ${CFGDUMP} ${ARGN} WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "${warnings}" OR NOT out STREQUAL clean)
    message(FATAL_ERROR "cfgdump ${name} (status ${status}): '${err}', expected '${warnings}'; the dump differs: "
                        "${out} against ${clean}")
  endif()
endfunction()
check(warned "${expected}" damaged.cfg)
check(quiet "" --quiet damaged.cfg)
check("quiet last" "" damaged.cfg --quiet)
file(REMOVE_RECURSE ${FOLDER})
