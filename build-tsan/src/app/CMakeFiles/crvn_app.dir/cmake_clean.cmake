file(REMOVE_RECURSE
  "CMakeFiles/crvn_app.dir/build_info.cpp.o"
  "CMakeFiles/crvn_app.dir/build_info.cpp.o.d"
  "CMakeFiles/crvn_app.dir/engine_main.cpp.o"
  "CMakeFiles/crvn_app.dir/engine_main.cpp.o.d"
  "CMakeFiles/crvn_app.dir/startup.cpp.o"
  "CMakeFiles/crvn_app.dir/startup.cpp.o.d"
  "libcrvn_app.a"
  "libcrvn_app.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_app.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
