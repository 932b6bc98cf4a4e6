# Empty dependencies file for crvn_resources_tests.
# This may be replaced when dependencies are built.
