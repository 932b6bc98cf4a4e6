# Empty dependencies file for dbwin-view.
# This may be replaced when dependencies are built.
