add_executable(bench_ai_race ${CMAKE_CURRENT_LIST_DIR}/ai_race_bench.cpp)
target_link_libraries(bench_ai_race PRIVATE crvn_airace)
target_compile_definitions(bench_ai_race PRIVATE CRVN_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample")
