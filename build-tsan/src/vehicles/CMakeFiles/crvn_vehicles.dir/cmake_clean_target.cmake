file(REMOVE_RECURSE
  "libcrvn_vehicles.a"
)
