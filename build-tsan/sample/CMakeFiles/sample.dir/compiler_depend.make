# Empty custom commands generated dependencies file for sample.
# This may be replaced when dependencies are built.
