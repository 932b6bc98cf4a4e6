file(REMOVE_RECURSE
  "CMakeFiles/crvn_render_scene_tests.dir/compatible_resource_test.cpp.o"
  "CMakeFiles/crvn_render_scene_tests.dir/compatible_resource_test.cpp.o.d"
  "crvn_render_scene_tests"
  "crvn_render_scene_tests.pdb"
  "crvn_render_scene_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_render_scene_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
