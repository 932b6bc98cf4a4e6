file(REMOVE_RECURSE
  "CMakeFiles/vmrun.dir/vmrun/vmrun.cpp.o"
  "CMakeFiles/vmrun.dir/vmrun/vmrun.cpp.o.d"
  "vmrun"
  "vmrun.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vmrun.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
