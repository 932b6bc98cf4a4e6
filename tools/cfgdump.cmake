# cfgdump: a car or part type from its .cfg file as stable text.
add_executable(cfgdump ${CMAKE_CURRENT_LIST_DIR}/cfgdump/cfgdump_main.cpp)
target_link_libraries(cfgdump PRIVATE crvn_vehicles)
target_include_directories(cfgdump PRIVATE ${PROJECT_SOURCE_DIR})
