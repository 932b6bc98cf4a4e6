# Empty compiler generated dependencies file for crvn_script.
# This may be replaced when dependencies are built.
