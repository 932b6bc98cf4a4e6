file(REMOVE_RECURSE
  "libcrvn_testsupport.a"
)
