# Empty dependencies file for vmrun_write_fib.
# This may be replaced when dependencies are built.
