# Empty compiler generated dependencies file for bench_resload.
# This may be replaced when dependencies are built.
