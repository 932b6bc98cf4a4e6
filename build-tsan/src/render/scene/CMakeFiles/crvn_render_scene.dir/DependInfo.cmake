
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/render/scene/compatible_resource.cpp" "src/render/scene/CMakeFiles/crvn_render_scene.dir/compatible_resource.cpp.o" "gcc" "src/render/scene/CMakeFiles/crvn_render_scene.dir/compatible_resource.cpp.o.d"
  "/work/wt/i21/src/render/scene/gfx_engine.cpp" "src/render/scene/CMakeFiles/crvn_render_scene.dir/gfx_engine.cpp.o" "gcc" "src/render/scene/CMakeFiles/crvn_render_scene.dir/gfx_engine.cpp.o.d"
  "/work/wt/i21/src/render/scene/key_track.cpp" "src/render/scene/CMakeFiles/crvn_render_scene.dir/key_track.cpp.o" "gcc" "src/render/scene/CMakeFiles/crvn_render_scene.dir/key_track.cpp.o.d"
  "/work/wt/i21/src/render/scene/mesh_resource.cpp" "src/render/scene/CMakeFiles/crvn_render_scene.dir/mesh_resource.cpp.o" "gcc" "src/render/scene/CMakeFiles/crvn_render_scene.dir/mesh_resource.cpp.o.d"
  "/work/wt/i21/src/render/scene/render_memory.cpp" "src/render/scene/CMakeFiles/crvn_render_scene.dir/render_memory.cpp.o" "gcc" "src/render/scene/CMakeFiles/crvn_render_scene.dir/render_memory.cpp.o.d"
  "/work/wt/i21/src/render/scene/scene.cpp" "src/render/scene/CMakeFiles/crvn_render_scene.dir/scene.cpp.o" "gcc" "src/render/scene/CMakeFiles/crvn_render_scene.dir/scene.cpp.o.d"
  "/work/wt/i21/src/render/scene/texture_resource.cpp" "src/render/scene/CMakeFiles/crvn_render_scene.dir/texture_resource.cpp.o" "gcc" "src/render/scene/CMakeFiles/crvn_render_scene.dir/texture_resource.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/platform/CMakeFiles/crvn_platform.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
