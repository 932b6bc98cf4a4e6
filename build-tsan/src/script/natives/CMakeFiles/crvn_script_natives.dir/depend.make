# Empty dependencies file for crvn_script_natives.
# This may be replaced when dependencies are built.
