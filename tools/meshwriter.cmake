# The collision-mesh writer of the physics tests, benchmarks and fuzz corpus.
add_library(crvn_collision_mesh_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/meshwriter/collision_mesh_writer.cpp)
target_include_directories(crvn_collision_mesh_writer PUBLIC ${PROJECT_SOURCE_DIR})
