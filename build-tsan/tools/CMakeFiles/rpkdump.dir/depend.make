# Empty dependencies file for rpkdump.
# This may be replaced when dependencies are built.
