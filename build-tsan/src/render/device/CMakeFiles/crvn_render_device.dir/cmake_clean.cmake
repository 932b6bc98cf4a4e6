file(REMOVE_RECURSE
  "CMakeFiles/crvn_render_device.dir/c3dlow.cpp.o"
  "CMakeFiles/crvn_render_device.dir/c3dlow.cpp.o.d"
  "libcrvn_render_device.a"
  "libcrvn_render_device.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_render_device.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
