# Empty dependencies file for crvn_testsupport.
# This may be replaced when dependencies are built.
