file(REMOVE_RECURSE
  "CMakeFiles/bench_files.dir/files_bench.cpp.o"
  "CMakeFiles/bench_files.dir/files_bench.cpp.o.d"
  "bench_files"
  "bench_files.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_files.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
