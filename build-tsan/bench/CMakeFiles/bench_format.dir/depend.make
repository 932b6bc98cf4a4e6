# Empty dependencies file for bench_format.
# This may be replaced when dependencies are built.
