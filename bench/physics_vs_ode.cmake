add_executable(bench_physics_vs_ode ${CMAKE_CURRENT_LIST_DIR}/physics_vs_ode.cpp ${CMAKE_CURRENT_LIST_DIR}/s3_car_scene.cpp)
target_link_libraries(bench_physics_vs_ode PRIVATE crvn_physics_fixtures crvn_cardrive_scene ode)
target_compile_definitions(bench_physics_vs_ode PRIVATE CRVN_SAMPLE_CAR="${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg")
