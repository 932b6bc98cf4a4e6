add_executable(bench_compile ${CMAKE_CURRENT_LIST_DIR}/compile_bench.cpp)
target_include_directories(bench_compile PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_dependencies(bench_compile jcc)
target_compile_definitions(bench_compile PRIVATE CRVN_JCC="$<TARGET_FILE:jcc>" CRVN_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample")
