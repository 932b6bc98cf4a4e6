file(REMOVE_RECURSE
  "CMakeFiles/crvn_script_natives.dir/config.cpp.o"
  "CMakeFiles/crvn_script_natives.dir/config.cpp.o.d"
  "CMakeFiles/crvn_script_natives.dir/engine_packages.cpp.o"
  "CMakeFiles/crvn_script_natives.dir/engine_packages.cpp.o.d"
  "libcrvn_script_natives.a"
  "libcrvn_script_natives.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_script_natives.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
