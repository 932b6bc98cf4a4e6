# Empty dependencies file for crvn_rpk_tests.
# This may be replaced when dependencies are built.
