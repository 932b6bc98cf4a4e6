# Empty dependencies file for crvn_app_tests.
# This may be replaced when dependencies are built.
