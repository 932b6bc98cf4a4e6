file(REMOVE_RECURSE
  "CMakeFiles/bench_flzd.dir/flzd_bench.cpp.o"
  "CMakeFiles/bench_flzd.dir/flzd_bench.cpp.o.d"
  "bench_flzd"
  "bench_flzd.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_flzd.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
