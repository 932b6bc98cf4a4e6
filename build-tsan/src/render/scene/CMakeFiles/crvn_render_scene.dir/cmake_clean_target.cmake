file(REMOVE_RECURSE
  "libcrvn_render_scene.a"
)
