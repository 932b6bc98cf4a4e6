file(REMOVE_RECURSE
  "libcrvn_net.a"
)
