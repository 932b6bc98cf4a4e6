add_executable(bench_interp ${CMAKE_CURRENT_LIST_DIR}/interp_bench.cpp)
target_link_libraries(bench_interp PRIVATE crvn_script)
target_compile_definitions(bench_interp PRIVATE CRVN_BENCH_SCRIPT_DIR="${CMAKE_CURRENT_LIST_DIR}/script")
target_compile_definitions(bench_interp PRIVATE CRVN_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample")
