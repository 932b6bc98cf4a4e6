# Empty dependencies file for crvn_host_win_tests.
# This may be replaced when dependencies are built.
