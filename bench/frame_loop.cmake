add_executable(bench_frame_loop ${CMAKE_CURRENT_LIST_DIR}/frame_loop_bench.cpp)
target_link_libraries(bench_frame_loop PRIVATE crvn_game)
target_compile_definitions(bench_frame_loop PRIVATE CRVN_BENCH_FRAME_LOOP_DIR="${CMAKE_CURRENT_LIST_DIR}/frame_loop"
                           CRVN_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample")
