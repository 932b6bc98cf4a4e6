# Empty dependencies file for crvn_script_tests.
# This may be replaced when dependencies are built.
