file(REMOVE_RECURSE
  "CMakeFiles/sample"
  "working/system.rpk"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/sample.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
