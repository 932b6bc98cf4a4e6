file(REMOVE_RECURSE
  "CMakeFiles/vmrun_write_fib.dir/vmrun/write_fib.cpp.o"
  "CMakeFiles/vmrun_write_fib.dir/vmrun/write_fib.cpp.o.d"
  "vmrun_write_fib"
  "vmrun_write_fib.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vmrun_write_fib.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
