# Empty compiler generated dependencies file for crvn_render_device.
# This may be replaced when dependencies are built.
