# cfgdump: a car or part type from its .cfg file as stable text.
add_executable(cfgdump ${CMAKE_CURRENT_LIST_DIR}/cfgdump/cfgdump_main.cpp)
target_link_libraries(cfgdump PRIVATE crvn_vehicles crvn_tool_messages)
target_include_directories(cfgdump PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME cfgdump_warns_of_damaged_lines
         COMMAND ${CMAKE_COMMAND} -DCFGDUMP=$<TARGET_FILE:cfgdump> -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/cfgdump_warnings
                 -P ${CMAKE_CURRENT_LIST_DIR}/cfgdump/run_cfgdump_warnings.cmake)
