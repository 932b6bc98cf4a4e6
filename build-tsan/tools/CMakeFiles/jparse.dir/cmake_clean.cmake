file(REMOVE_RECURSE
  "CMakeFiles/jparse.dir/jparse.cpp.o"
  "CMakeFiles/jparse.dir/jparse.cpp.o.d"
  "jparse"
  "jparse.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/jparse.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
