# CMake generated Testfile for 
# Source directory: /work/wt/i21/bench
# Build directory: /work/wt/i21/build-tsan/bench
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
