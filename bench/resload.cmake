add_executable(bench_resload ${CMAKE_CURRENT_LIST_DIR}/resload_bench.cpp)
target_link_libraries(bench_resload PRIVATE crvn_resources crvn_rpk)
