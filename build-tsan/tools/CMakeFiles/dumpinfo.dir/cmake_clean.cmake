file(REMOVE_RECURSE
  "CMakeFiles/dumpinfo.dir/dumpinfo.cpp.o"
  "CMakeFiles/dumpinfo.dir/dumpinfo.cpp.o.d"
  "dumpinfo"
  "dumpinfo.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dumpinfo.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
