add_executable(bench_ai_control ${CMAKE_CURRENT_LIST_DIR}/ai_control_bench.cpp)
target_link_libraries(bench_ai_control PRIVATE crvn_bot crvn_cardrive_scene)
target_compile_definitions(bench_ai_control PRIVATE CRVN_SAMPLE_CAR="${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg")
