# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/host/win
# Build directory: /work/wt/i21/build-tsan/src/host/win
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/i21/build-tsan/src/host/win/crvn_host_win_tests[1]_include.cmake")
