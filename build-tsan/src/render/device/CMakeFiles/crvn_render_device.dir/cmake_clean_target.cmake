file(REMOVE_RECURSE
  "libcrvn_render_device.a"
)
