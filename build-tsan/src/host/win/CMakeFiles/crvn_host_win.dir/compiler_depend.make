# Empty compiler generated dependencies file for crvn_host_win.
# This may be replaced when dependencies are built.
