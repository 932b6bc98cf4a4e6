file(REMOVE_RECURSE
  "CMakeFiles/jcc.dir/jcc.cpp.o"
  "CMakeFiles/jcc.dir/jcc.cpp.o.d"
  "jcc"
  "jcc.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/jcc.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
