# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/resources
# Build directory: /work/wt/i21/build-tsan/src/resources
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/i21/build-tsan/src/resources/crvn_resources_tests[1]_include.cmake")
