# Empty compiler generated dependencies file for crvn_host_os_tests.
# This may be replaced when dependencies are built.
