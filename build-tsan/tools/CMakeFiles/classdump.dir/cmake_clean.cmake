file(REMOVE_RECURSE
  "CMakeFiles/classdump.dir/classdump.cpp.o"
  "CMakeFiles/classdump.dir/classdump.cpp.o.d"
  "classdump"
  "classdump.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/classdump.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
