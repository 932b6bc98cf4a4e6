# Empty dependencies file for jparse.
# This may be replaced when dependencies are built.
