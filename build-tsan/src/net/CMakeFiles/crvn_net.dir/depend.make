# Empty dependencies file for crvn_net.
# This may be replaced when dependencies are built.
