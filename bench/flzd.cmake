add_executable(bench_flzd ${CMAKE_CURRENT_LIST_DIR}/flzd_bench.cpp)
target_link_libraries(bench_flzd PRIVATE crvn_platform)
