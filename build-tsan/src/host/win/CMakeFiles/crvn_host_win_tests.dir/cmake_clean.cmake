file(REMOVE_RECURSE
  "CMakeFiles/crvn_host_win_tests.dir/input_test.cpp.o"
  "CMakeFiles/crvn_host_win_tests.dir/input_test.cpp.o.d"
  "CMakeFiles/crvn_host_win_tests.dir/window_test.cpp.o"
  "CMakeFiles/crvn_host_win_tests.dir/window_test.cpp.o.d"
  "crvn_host_win_tests"
  "crvn_host_win_tests.pdb"
  "crvn_host_win_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_host_win_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
