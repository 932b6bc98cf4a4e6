file(REMOVE_RECURSE
  "libcrvn_game.a"
)
