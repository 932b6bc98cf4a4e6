add_executable(bench_lattice ${CMAKE_CURRENT_LIST_DIR}/lattice_bench.cpp)
target_link_libraries(bench_lattice PRIVATE crvn_game)
target_compile_definitions(bench_lattice PRIVATE CRVN_BENCH_LATTICE_DIR="${CMAKE_CURRENT_LIST_DIR}/lattice")
