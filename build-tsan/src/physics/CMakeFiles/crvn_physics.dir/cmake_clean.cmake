file(REMOVE_RECURSE
  "CMakeFiles/crvn_physics.dir/physics_world.cpp.o"
  "CMakeFiles/crvn_physics.dir/physics_world.cpp.o.d"
  "libcrvn_physics.a"
  "libcrvn_physics.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_physics.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
