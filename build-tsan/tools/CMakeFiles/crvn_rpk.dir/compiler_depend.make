# Empty compiler generated dependencies file for crvn_rpk.
# This may be replaced when dependencies are built.
