# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/host/crash
# Build directory: /work/wt/i21/build-tsan/src/host/crash
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/i21/build-tsan/src/host/crash/crvn_host_crash_tests[1]_include.cmake")
