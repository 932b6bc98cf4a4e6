# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/net
# Build directory: /work/wt/i21/build-tsan/src/net
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
