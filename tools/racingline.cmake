# Racing lines from track descriptions: the builder (for tests, benchmarks and the
# sample data), the ground under a line, and the tool racingline.
add_library(crvn_racingline STATIC ${CMAKE_CURRENT_LIST_DIR}/racingline/track.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/racingline/ground_mesh.cpp)
target_include_directories(crvn_racingline PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_racingline PUBLIC crvn_ai)
add_executable(racingline ${CMAKE_CURRENT_LIST_DIR}/racingline/racingline_main.cpp)
target_link_libraries(racingline PRIVATE crvn_racingline crvn_tool_messages)

crvn_test_binary(crvn_racingline_tests ${CMAKE_CURRENT_LIST_DIR}/racingline/racingline_test.cpp LIBS crvn_racingline)
target_compile_definitions(crvn_racingline_tests PRIVATE RING_TRACK="${PROJECT_SOURCE_DIR}/sample/tracks/ring.track")
