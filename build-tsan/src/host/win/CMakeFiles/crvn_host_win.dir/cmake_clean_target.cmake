file(REMOVE_RECURSE
  "libcrvn_host_win.a"
)
