
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/tools/rpk/manifest.cpp" "tools/CMakeFiles/crvn_rpk.dir/rpk/manifest.cpp.o" "gcc" "tools/CMakeFiles/crvn_rpk.dir/rpk/manifest.cpp.o.d"
  "/work/wt/i21/tools/rpk/pack_writer.cpp" "tools/CMakeFiles/crvn_rpk.dir/rpk/pack_writer.cpp.o" "gcc" "tools/CMakeFiles/crvn_rpk.dir/rpk/pack_writer.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/resources/CMakeFiles/crvn_resources.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/render/scene/CMakeFiles/crvn_render_scene.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/sound/CMakeFiles/crvn_sound.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/platform/CMakeFiles/crvn_platform.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
