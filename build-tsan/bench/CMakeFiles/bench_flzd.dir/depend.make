# Empty dependencies file for bench_flzd.
# This may be replaced when dependencies are built.
