file(REMOVE_RECURSE
  "CMakeFiles/crvn_vehicles.dir/car_constants.cpp.o"
  "CMakeFiles/crvn_vehicles.dir/car_constants.cpp.o.d"
  "libcrvn_vehicles.a"
  "libcrvn_vehicles.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_vehicles.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
