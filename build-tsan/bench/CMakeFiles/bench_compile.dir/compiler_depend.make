# Empty compiler generated dependencies file for bench_compile.
# This may be replaced when dependencies are built.
