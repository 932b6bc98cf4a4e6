# Empty dependencies file for crvn_resources.
# This may be replaced when dependencies are built.
