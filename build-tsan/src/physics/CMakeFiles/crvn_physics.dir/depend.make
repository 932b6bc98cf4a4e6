# Empty dependencies file for crvn_physics.
# This may be replaced when dependencies are built.
