file(REMOVE_RECURSE
  "CMakeFiles/crvn_net.dir/net_game.cpp.o"
  "CMakeFiles/crvn_net.dir/net_game.cpp.o.d"
  "CMakeFiles/crvn_net.dir/net_natives.cpp.o"
  "CMakeFiles/crvn_net.dir/net_natives.cpp.o.d"
  "libcrvn_net.a"
  "libcrvn_net.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_net.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
