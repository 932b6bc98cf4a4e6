# Empty dependencies file for crvn_vehicles.
# This may be replaced when dependencies are built.
