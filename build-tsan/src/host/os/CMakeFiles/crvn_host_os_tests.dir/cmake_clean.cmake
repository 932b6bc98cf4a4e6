file(REMOVE_RECURSE
  "CMakeFiles/crvn_host_os_tests.dir/file_test.cpp.o"
  "CMakeFiles/crvn_host_os_tests.dir/file_test.cpp.o.d"
  "CMakeFiles/crvn_host_os_tests.dir/instance_lock_test.cpp.o"
  "CMakeFiles/crvn_host_os_tests.dir/instance_lock_test.cpp.o.d"
  "CMakeFiles/crvn_host_os_tests.dir/message_queue_test.cpp.o"
  "CMakeFiles/crvn_host_os_tests.dir/message_queue_test.cpp.o.d"
  "crvn_host_os_tests"
  "crvn_host_os_tests.pdb"
  "crvn_host_os_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_host_os_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
