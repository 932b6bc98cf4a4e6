# Empty compiler generated dependencies file for bench_interp.
# This may be replaced when dependencies are built.
