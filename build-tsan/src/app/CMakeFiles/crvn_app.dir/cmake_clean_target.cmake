file(REMOVE_RECURSE
  "libcrvn_app.a"
)
