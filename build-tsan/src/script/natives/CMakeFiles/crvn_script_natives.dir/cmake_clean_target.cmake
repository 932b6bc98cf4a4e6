file(REMOVE_RECURSE
  "libcrvn_script_natives.a"
)
