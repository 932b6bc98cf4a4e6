# airace: bots race the sample cars on a racing line, headless.
add_library(crvn_airace STATIC ${CMAKE_CURRENT_LIST_DIR}/airace/race_run.cpp)
target_include_directories(crvn_airace PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_airace PUBLIC crvn_bot crvn_cardrive_scene crvn_racingline)
add_executable(airace ${CMAKE_CURRENT_LIST_DIR}/airace/airace_main.cpp)
target_link_libraries(airace PRIVATE crvn_airace)
