file(REMOVE_RECURSE
  "CMakeFiles/crvn_render_scene.dir/compatible_resource.cpp.o"
  "CMakeFiles/crvn_render_scene.dir/compatible_resource.cpp.o.d"
  "CMakeFiles/crvn_render_scene.dir/gfx_engine.cpp.o"
  "CMakeFiles/crvn_render_scene.dir/gfx_engine.cpp.o.d"
  "CMakeFiles/crvn_render_scene.dir/key_track.cpp.o"
  "CMakeFiles/crvn_render_scene.dir/key_track.cpp.o.d"
  "CMakeFiles/crvn_render_scene.dir/mesh_resource.cpp.o"
  "CMakeFiles/crvn_render_scene.dir/mesh_resource.cpp.o.d"
  "CMakeFiles/crvn_render_scene.dir/render_memory.cpp.o"
  "CMakeFiles/crvn_render_scene.dir/render_memory.cpp.o.d"
  "CMakeFiles/crvn_render_scene.dir/scene.cpp.o"
  "CMakeFiles/crvn_render_scene.dir/scene.cpp.o.d"
  "CMakeFiles/crvn_render_scene.dir/texture_resource.cpp.o"
  "CMakeFiles/crvn_render_scene.dir/texture_resource.cpp.o.d"
  "libcrvn_render_scene.a"
  "libcrvn_render_scene.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_render_scene.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
