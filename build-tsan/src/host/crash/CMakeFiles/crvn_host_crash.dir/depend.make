# Empty dependencies file for crvn_host_crash.
# This may be replaced when dependencies are built.
