file(REMOVE_RECURSE
  "libcrvn_sound.a"
)
