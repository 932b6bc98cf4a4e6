# Empty dependencies file for dumpinfo.
# This may be replaced when dependencies are built.
