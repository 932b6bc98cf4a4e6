file(REMOVE_RECURSE
  "libcrvn_host_os.a"
)
