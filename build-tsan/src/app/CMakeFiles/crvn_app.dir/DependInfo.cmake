
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/app/build_info.cpp" "src/app/CMakeFiles/crvn_app.dir/build_info.cpp.o" "gcc" "src/app/CMakeFiles/crvn_app.dir/build_info.cpp.o.d"
  "/work/wt/i21/src/app/engine_main.cpp" "src/app/CMakeFiles/crvn_app.dir/engine_main.cpp.o" "gcc" "src/app/CMakeFiles/crvn_app.dir/engine_main.cpp.o.d"
  "/work/wt/i21/src/app/startup.cpp" "src/app/CMakeFiles/crvn_app.dir/startup.cpp.o" "gcc" "src/app/CMakeFiles/crvn_app.dir/startup.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/platform/CMakeFiles/crvn_platform.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/resources/CMakeFiles/crvn_resources.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/physics/CMakeFiles/crvn_physics.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/vehicles/CMakeFiles/crvn_vehicles.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/game/CMakeFiles/crvn_game.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/render/device/CMakeFiles/crvn_render_device.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/render/scene/CMakeFiles/crvn_render_scene.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/script/natives/CMakeFiles/crvn_script_natives.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/sound/CMakeFiles/crvn_sound.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/net/CMakeFiles/crvn_net.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/script/CMakeFiles/crvn_script.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
