file(REMOVE_RECURSE
  "CMakeFiles/bench_resources.dir/resources_bench.cpp.o"
  "CMakeFiles/bench_resources.dir/resources_bench.cpp.o.d"
  "bench_resources"
  "bench_resources.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_resources.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
