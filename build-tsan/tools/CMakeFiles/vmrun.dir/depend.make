# Empty dependencies file for vmrun.
# This may be replaced when dependencies are built.
