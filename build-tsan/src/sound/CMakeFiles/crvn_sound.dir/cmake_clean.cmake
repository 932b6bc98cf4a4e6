file(REMOVE_RECURSE
  "CMakeFiles/crvn_sound.dir/sound_memory.cpp.o"
  "CMakeFiles/crvn_sound.dir/sound_memory.cpp.o.d"
  "CMakeFiles/crvn_sound.dir/sound_system.cpp.o"
  "CMakeFiles/crvn_sound.dir/sound_system.cpp.o.d"
  "libcrvn_sound.a"
  "libcrvn_sound.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_sound.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
