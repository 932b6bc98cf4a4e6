# Empty dependencies file for CRVN.
# This may be replaced when dependencies are built.
