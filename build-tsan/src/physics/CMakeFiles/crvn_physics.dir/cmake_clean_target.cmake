file(REMOVE_RECURSE
  "libcrvn_physics.a"
)
