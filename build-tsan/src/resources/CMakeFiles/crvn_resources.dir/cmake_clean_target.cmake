file(REMOVE_RECURSE
  "libcrvn_resources.a"
)
