file(REMOVE_RECURSE
  "CMakeFiles/crvn_host_win.dir/command_line.cpp.o"
  "CMakeFiles/crvn_host_win.dir/command_line.cpp.o.d"
  "CMakeFiles/crvn_host_win.dir/cursor.cpp.o"
  "CMakeFiles/crvn_host_win.dir/cursor.cpp.o.d"
  "CMakeFiles/crvn_host_win.dir/desktop.cpp.o"
  "CMakeFiles/crvn_host_win.dir/desktop.cpp.o.d"
  "CMakeFiles/crvn_host_win.dir/inject.cpp.o"
  "CMakeFiles/crvn_host_win.dir/inject.cpp.o.d"
  "CMakeFiles/crvn_host_win.dir/keyboard.cpp.o"
  "CMakeFiles/crvn_host_win.dir/keyboard.cpp.o.d"
  "CMakeFiles/crvn_host_win.dir/window.cpp.o"
  "CMakeFiles/crvn_host_win.dir/window.cpp.o.d"
  "libcrvn_host_win.a"
  "libcrvn_host_win.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_host_win.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
