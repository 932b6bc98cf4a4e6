add_executable(bench_dyno ${CMAKE_CURRENT_LIST_DIR}/dyno_bench.cpp)
target_link_libraries(bench_dyno PRIVATE crvn_vehicles)
target_compile_definitions(bench_dyno PRIVATE CRVN_SAMPLE_DYNO="${PROJECT_SOURCE_DIR}/sample/java/game/parts/DynoData.java")
target_include_directories(bench_dyno PRIVATE ${PROJECT_SOURCE_DIR})
