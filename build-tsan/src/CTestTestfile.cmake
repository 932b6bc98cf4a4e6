# CMake generated Testfile for 
# Source directory: /work/wt/i21/src
# Build directory: /work/wt/i21/build-tsan/src
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("host/crash")
subdirs("host/os")
subdirs("host/win")
subdirs("platform")
subdirs("script")
subdirs("script/natives")
subdirs("resources")
subdirs("game")
subdirs("physics")
subdirs("vehicles")
subdirs("render/device")
subdirs("render/scene")
subdirs("sound")
subdirs("net")
subdirs("app")
