file(REMOVE_RECURSE
  "CMakeFiles/crvn_resources_tests.dir/node_data_reader_test.cpp.o"
  "CMakeFiles/crvn_resources_tests.dir/node_data_reader_test.cpp.o.d"
  "CMakeFiles/crvn_resources_tests.dir/render_nodes_test.cpp.o"
  "CMakeFiles/crvn_resources_tests.dir/render_nodes_test.cpp.o.d"
  "CMakeFiles/crvn_resources_tests.dir/resource_engine_test.cpp.o"
  "CMakeFiles/crvn_resources_tests.dir/resource_engine_test.cpp.o.d"
  "CMakeFiles/crvn_resources_tests.dir/resource_loading_test.cpp.o"
  "CMakeFiles/crvn_resources_tests.dir/resource_loading_test.cpp.o.d"
  "CMakeFiles/crvn_resources_tests.dir/resource_pack_test.cpp.o"
  "CMakeFiles/crvn_resources_tests.dir/resource_pack_test.cpp.o.d"
  "crvn_resources_tests"
  "crvn_resources_tests.pdb"
  "crvn_resources_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_resources_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
