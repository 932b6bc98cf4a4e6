file(REMOVE_RECURSE
  "libcrvn_rpk.a"
)
