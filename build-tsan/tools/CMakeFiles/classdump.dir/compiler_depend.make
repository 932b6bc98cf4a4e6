# Empty compiler generated dependencies file for classdump.
# This may be replaced when dependencies are built.
