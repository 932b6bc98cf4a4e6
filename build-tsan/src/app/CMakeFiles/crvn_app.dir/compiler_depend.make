# Empty compiler generated dependencies file for crvn_app.
# This may be replaced when dependencies are built.
