# Empty dependencies file for crvn_platform.
# This may be replaced when dependencies are built.
