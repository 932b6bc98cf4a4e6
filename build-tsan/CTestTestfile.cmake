# CMake generated Testfile for 
# Source directory: /work/wt/i21
# Build directory: /work/wt/i21/build-tsan
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("testsupport")
subdirs("src")
subdirs("bench")
subdirs("tools")
subdirs("sample")
