file(REMOVE_RECURSE
  "CMakeFiles/crvn_rpk.dir/rpk/manifest.cpp.o"
  "CMakeFiles/crvn_rpk.dir/rpk/manifest.cpp.o.d"
  "CMakeFiles/crvn_rpk.dir/rpk/pack_writer.cpp.o"
  "CMakeFiles/crvn_rpk.dir/rpk/pack_writer.cpp.o.d"
  "libcrvn_rpk.a"
  "libcrvn_rpk.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_rpk.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
