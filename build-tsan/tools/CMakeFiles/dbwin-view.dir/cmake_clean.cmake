file(REMOVE_RECURSE
  "CMakeFiles/dbwin-view.dir/dbwin_view.cpp.o"
  "CMakeFiles/dbwin-view.dir/dbwin_view.cpp.o.d"
  "dbwin-view"
  "dbwin-view.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dbwin-view.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
