file(REMOVE_RECURSE
  "CMakeFiles/crvn_rpk_tests.dir/rpk/rpk_test.cpp.o"
  "CMakeFiles/crvn_rpk_tests.dir/rpk/rpk_test.cpp.o.d"
  "crvn_rpk_tests"
  "crvn_rpk_tests.pdb"
  "crvn_rpk_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_rpk_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
