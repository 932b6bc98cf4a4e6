file(REMOVE_RECURSE
  "CMakeFiles/CRVN.dir/program/main.cpp.o"
  "CMakeFiles/CRVN.dir/program/main.cpp.o.d"
  "CRVN"
  "CRVN.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/CRVN.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
