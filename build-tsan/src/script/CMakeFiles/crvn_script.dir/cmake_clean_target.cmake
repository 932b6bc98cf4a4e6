file(REMOVE_RECURSE
  "libcrvn_script.a"
)
