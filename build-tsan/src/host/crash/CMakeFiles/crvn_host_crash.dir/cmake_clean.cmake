file(REMOVE_RECURSE
  "CMakeFiles/crvn_host_crash.dir/exception.cpp.o"
  "CMakeFiles/crvn_host_crash.dir/exception.cpp.o.d"
  "CMakeFiles/crvn_host_crash.dir/minidump.cpp.o"
  "CMakeFiles/crvn_host_crash.dir/minidump.cpp.o.d"
  "CMakeFiles/crvn_host_crash.dir/minidump_reader.cpp.o"
  "CMakeFiles/crvn_host_crash.dir/minidump_reader.cpp.o.d"
  "CMakeFiles/crvn_host_crash.dir/process.cpp.o"
  "CMakeFiles/crvn_host_crash.dir/process.cpp.o.d"
  "CMakeFiles/crvn_host_crash.dir/safe_text.cpp.o"
  "CMakeFiles/crvn_host_crash.dir/safe_text.cpp.o.d"
  "CMakeFiles/crvn_host_crash.dir/signals.cpp.o"
  "CMakeFiles/crvn_host_crash.dir/signals.cpp.o.d"
  "libcrvn_host_crash.a"
  "libcrvn_host_crash.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_host_crash.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
