# The tools' one way to print the engine's warnings (and their --quiet).
add_library(crvn_tool_messages STATIC ${CMAKE_CURRENT_LIST_DIR}/tool_messages.cpp)
target_include_directories(crvn_tool_messages PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_tool_messages PUBLIC crvn_platform)
crvn_test_binary(crvn_tool_messages_tests ${CMAKE_CURRENT_LIST_DIR}/tool_messages_test.cpp LIBS crvn_tool_messages)
# A damaged racing-line file through airace (cfgdump's test has a damaged .cfg).
add_test(NAME airace_warns_of_a_skipped_line
         COMMAND ${CMAKE_COMMAND} -DRACINGLINE=$<TARGET_FILE:racingline> -DAIRACE=$<TARGET_FILE:airace>
                 -DTRACK=${PROJECT_SOURCE_DIR}/sample/tracks/ring.track -DCAR=${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg
                 -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/airace_warnings -P ${CMAKE_CURRENT_LIST_DIR}/airace/run_airace_warnings.cmake)
