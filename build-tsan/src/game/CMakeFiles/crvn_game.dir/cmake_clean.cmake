file(REMOVE_RECURSE
  "CMakeFiles/crvn_game.dir/game_world.cpp.o"
  "CMakeFiles/crvn_game.dir/game_world.cpp.o.d"
  "libcrvn_game.a"
  "libcrvn_game.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_game.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
