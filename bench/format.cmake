add_executable(bench_format ${CMAKE_CURRENT_LIST_DIR}/format_bench.cpp)
target_link_libraries(bench_format PRIVATE crvn_platform)
