file(REMOVE_RECURSE
  "CMakeFiles/bench_interp.dir/interp_bench.cpp.o"
  "CMakeFiles/bench_interp.dir/interp_bench.cpp.o.d"
  "bench_interp"
  "bench_interp.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_interp.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
