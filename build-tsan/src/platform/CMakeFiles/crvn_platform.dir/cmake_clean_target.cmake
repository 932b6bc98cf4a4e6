file(REMOVE_RECURSE
  "libcrvn_platform.a"
)
