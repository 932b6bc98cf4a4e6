# CMake generated Testfile for 
# Source directory: /work/wt/i21/src/render/scene
# Build directory: /work/wt/i21/build-tsan/src/render/scene
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/i21/build-tsan/src/render/scene/crvn_render_scene_tests[1]_include.cmake")
