add_executable(bench_ai_spline ${CMAKE_CURRENT_LIST_DIR}/ai_spline_bench.cpp)
target_link_libraries(bench_ai_spline PRIVATE crvn_racingline)
target_compile_definitions(bench_ai_spline PRIVATE RING_TRACK="${PROJECT_SOURCE_DIR}/sample/tracks/ring.track")
