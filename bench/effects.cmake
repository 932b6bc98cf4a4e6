add_executable(bench_effects ${CMAKE_CURRENT_LIST_DIR}/effects_bench.cpp)
target_link_libraries(bench_effects PRIVATE crvn_render_device crvn_host_gfx_gl crvn_shaderlib_writer)
target_compile_definitions(bench_effects PRIVATE CRVN_SHADER_SOURCES="${PROJECT_SOURCE_DIR}/data/shaders")
