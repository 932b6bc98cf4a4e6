# Empty dependencies file for crvn_host_os.
# This may be replaced when dependencies are built.
