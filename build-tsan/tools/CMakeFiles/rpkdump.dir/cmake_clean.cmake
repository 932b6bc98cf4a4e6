file(REMOVE_RECURSE
  "CMakeFiles/rpkdump.dir/rpk/rpkdump_main.cpp.o"
  "CMakeFiles/rpkdump.dir/rpk/rpkdump_main.cpp.o.d"
  "rpkdump"
  "rpkdump.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rpkdump.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
