add_executable(bench_natives ${CMAKE_CURRENT_LIST_DIR}/natives_bench.cpp)
target_link_libraries(bench_natives PRIVATE crvn_script_natives crvn_resources crvn_game crvn_vehicles)
target_compile_definitions(bench_natives PRIVATE CRVN_BENCH_NATIVES_DIR="${CMAKE_CURRENT_LIST_DIR}/natives"
                           CRVN_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample")
target_include_directories(bench_natives PRIVATE ${PROJECT_SOURCE_DIR})
