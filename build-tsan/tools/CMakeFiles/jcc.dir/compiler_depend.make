# Empty compiler generated dependencies file for jcc.
# This may be replaced when dependencies are built.
