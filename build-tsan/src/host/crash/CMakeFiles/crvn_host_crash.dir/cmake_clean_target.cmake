file(REMOVE_RECURSE
  "libcrvn_host_crash.a"
)
