add_executable(bench_gfx_lock ${CMAKE_CURRENT_LIST_DIR}/gfx_lock_bench.cpp)
target_link_libraries(bench_gfx_lock PRIVATE crvn_host_gfx)
