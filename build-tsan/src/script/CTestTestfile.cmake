# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/script
# Build directory: /work/wt/i21/build-tsan/src/script
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/i21/build-tsan/src/script/crvn_script_tests[1]_include.cmake")
