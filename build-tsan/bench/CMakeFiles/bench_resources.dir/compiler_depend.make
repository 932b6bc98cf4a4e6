# Empty compiler generated dependencies file for bench_resources.
# This may be replaced when dependencies are built.
