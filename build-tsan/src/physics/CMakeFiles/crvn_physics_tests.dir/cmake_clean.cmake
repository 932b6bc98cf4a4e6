file(REMOVE_RECURSE
  "CMakeFiles/crvn_physics_tests.dir/physics_world_test.cpp.o"
  "CMakeFiles/crvn_physics_tests.dir/physics_world_test.cpp.o.d"
  "crvn_physics_tests"
  "crvn_physics_tests.pdb"
  "crvn_physics_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_physics_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
