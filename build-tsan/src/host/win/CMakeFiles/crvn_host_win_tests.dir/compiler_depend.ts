# CMAKE generated file: DO NOT EDIT!
# Timestamp file for compiler generated dependencies management for crvn_host_win_tests.
