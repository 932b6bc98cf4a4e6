# Empty dependencies file for crvn_physics_tests.
# This may be replaced when dependencies are built.
