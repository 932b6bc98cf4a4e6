# Empty dependencies file for rpkc.
# This may be replaced when dependencies are built.
