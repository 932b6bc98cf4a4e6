file(REMOVE_RECURSE
  "CMakeFiles/bench_resload.dir/resload_bench.cpp.o"
  "CMakeFiles/bench_resload.dir/resload_bench.cpp.o.d"
  "bench_resload"
  "bench_resload.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_resload.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
