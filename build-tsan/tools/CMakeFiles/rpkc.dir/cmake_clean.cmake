file(REMOVE_RECURSE
  "CMakeFiles/rpkc.dir/rpk/rpkc_main.cpp.o"
  "CMakeFiles/rpkc.dir/rpk/rpkc_main.cpp.o.d"
  "rpkc"
  "rpkc.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rpkc.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
