
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/resources/budgets.cpp" "src/resources/CMakeFiles/crvn_resources.dir/budgets.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/budgets.cpp.o.d"
  "/work/wt/i21/src/resources/find_cache.cpp" "src/resources/CMakeFiles/crvn_resources.dir/find_cache.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/find_cache.cpp.o.d"
  "/work/wt/i21/src/resources/load_queue.cpp" "src/resources/CMakeFiles/crvn_resources.dir/load_queue.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/load_queue.cpp.o.d"
  "/work/wt/i21/src/resources/mesh_node.cpp" "src/resources/CMakeFiles/crvn_resources.dir/mesh_node.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/mesh_node.cpp.o.d"
  "/work/wt/i21/src/resources/node_data_reader.cpp" "src/resources/CMakeFiles/crvn_resources.dir/node_data_reader.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/node_data_reader.cpp.o.d"
  "/work/wt/i21/src/resources/node_index.cpp" "src/resources/CMakeFiles/crvn_resources.dir/node_index.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/node_index.cpp.o.d"
  "/work/wt/i21/src/resources/pack_file.cpp" "src/resources/CMakeFiles/crvn_resources.dir/pack_file.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/pack_file.cpp.o.d"
  "/work/wt/i21/src/resources/render_file_node.cpp" "src/resources/CMakeFiles/crvn_resources.dir/render_file_node.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/render_file_node.cpp.o.d"
  "/work/wt/i21/src/resources/resource_engine.cpp" "src/resources/CMakeFiles/crvn_resources.dir/resource_engine.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/resource_engine.cpp.o.d"
  "/work/wt/i21/src/resources/resource_node.cpp" "src/resources/CMakeFiles/crvn_resources.dir/resource_node.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/resource_node.cpp.o.d"
  "/work/wt/i21/src/resources/resource_pack.cpp" "src/resources/CMakeFiles/crvn_resources.dir/resource_pack.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/resource_pack.cpp.o.d"
  "/work/wt/i21/src/resources/resource_types.cpp" "src/resources/CMakeFiles/crvn_resources.dir/resource_types.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/resource_types.cpp.o.d"
  "/work/wt/i21/src/resources/sfx_resource.cpp" "src/resources/CMakeFiles/crvn_resources.dir/sfx_resource.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/sfx_resource.cpp.o.d"
  "/work/wt/i21/src/resources/sound_node.cpp" "src/resources/CMakeFiles/crvn_resources.dir/sound_node.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/sound_node.cpp.o.d"
  "/work/wt/i21/src/resources/source_file_node.cpp" "src/resources/CMakeFiles/crvn_resources.dir/source_file_node.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/source_file_node.cpp.o.d"
  "/work/wt/i21/src/resources/texture_node.cpp" "src/resources/CMakeFiles/crvn_resources.dir/texture_node.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/texture_node.cpp.o.d"
  "/work/wt/i21/src/resources/unload_order.cpp" "src/resources/CMakeFiles/crvn_resources.dir/unload_order.cpp.o" "gcc" "src/resources/CMakeFiles/crvn_resources.dir/unload_order.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/platform/CMakeFiles/crvn_platform.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/render/scene/CMakeFiles/crvn_render_scene.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/sound/CMakeFiles/crvn_sound.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
