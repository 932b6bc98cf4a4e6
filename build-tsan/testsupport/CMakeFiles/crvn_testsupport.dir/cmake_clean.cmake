file(REMOVE_RECURSE
  "CMakeFiles/crvn_testsupport.dir/test_main.cpp.o"
  "CMakeFiles/crvn_testsupport.dir/test_main.cpp.o.d"
  "CMakeFiles/crvn_testsupport.dir/test_support.cpp.o"
  "CMakeFiles/crvn_testsupport.dir/test_support.cpp.o.d"
  "libcrvn_testsupport.a"
  "libcrvn_testsupport.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_testsupport.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
