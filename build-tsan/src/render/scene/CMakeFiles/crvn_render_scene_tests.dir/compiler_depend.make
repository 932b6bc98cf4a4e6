# Empty compiler generated dependencies file for crvn_render_scene_tests.
# This may be replaced when dependencies are built.
