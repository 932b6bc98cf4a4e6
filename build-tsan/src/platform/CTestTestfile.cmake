# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/platform
# Build directory: /work/wt/i21/build-tsan/src/platform
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/i21/build-tsan/src/platform/crvn_platform_tests[1]_include.cmake")
