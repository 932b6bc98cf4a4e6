# Empty compiler generated dependencies file for crvn_sound.
# This may be replaced when dependencies are built.
