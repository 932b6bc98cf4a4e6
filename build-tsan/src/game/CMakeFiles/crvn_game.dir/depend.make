# Empty dependencies file for crvn_game.
# This may be replaced when dependencies are built.
