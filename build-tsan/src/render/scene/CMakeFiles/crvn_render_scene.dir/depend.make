# Empty dependencies file for crvn_render_scene.
# This may be replaced when dependencies are built.
