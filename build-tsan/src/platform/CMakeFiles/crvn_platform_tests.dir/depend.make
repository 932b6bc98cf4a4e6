# Empty dependencies file for crvn_platform_tests.
# This may be replaced when dependencies are built.
