file(REMOVE_RECURSE
  "CMakeFiles/crvn_host_crash_tests.dir/exception_test.cpp.o"
  "CMakeFiles/crvn_host_crash_tests.dir/exception_test.cpp.o.d"
  "CMakeFiles/crvn_host_crash_tests.dir/minidump_test.cpp.o"
  "CMakeFiles/crvn_host_crash_tests.dir/minidump_test.cpp.o.d"
  "CMakeFiles/crvn_host_crash_tests.dir/signals_test.cpp.o"
  "CMakeFiles/crvn_host_crash_tests.dir/signals_test.cpp.o.d"
  "crvn_host_crash_tests"
  "crvn_host_crash_tests.pdb"
  "crvn_host_crash_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_host_crash_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
