file(REMOVE_RECURSE
  "CMakeFiles/bench_format.dir/format_bench.cpp.o"
  "CMakeFiles/bench_format.dir/format_bench.cpp.o.d"
  "bench_format"
  "bench_format.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_format.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
