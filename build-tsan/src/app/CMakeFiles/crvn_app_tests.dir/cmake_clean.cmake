file(REMOVE_RECURSE
  "CMakeFiles/crvn_app_tests.dir/program_test.cpp.o"
  "CMakeFiles/crvn_app_tests.dir/program_test.cpp.o.d"
  "crvn_app_tests"
  "crvn_app_tests.pdb"
  "crvn_app_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_app_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
