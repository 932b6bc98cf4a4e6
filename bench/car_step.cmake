add_executable(bench_car_step ${CMAKE_CURRENT_LIST_DIR}/car_step_bench.cpp)
target_link_libraries(bench_car_step PRIVATE crvn_cardrive_scene ode)
target_compile_definitions(bench_car_step PRIVATE CRVN_SAMPLE_CAR="${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg")
