# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/host/os
# Build directory: /work/wt/i21/build-tsan/src/host/os
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/i21/build-tsan/src/host/os/crvn_host_os_tests[1]_include.cmake")
