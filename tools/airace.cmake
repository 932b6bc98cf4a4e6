# airace: bots race the sample cars on a racing line, headless.
add_library(crvn_airace STATIC ${CMAKE_CURRENT_LIST_DIR}/airace/race_run.cpp)
target_include_directories(crvn_airace PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_airace PUBLIC crvn_bot crvn_cardrive_scene crvn_racingline)
add_executable(airace ${CMAKE_CURRENT_LIST_DIR}/airace/airace_main.cpp)
target_link_libraries(airace PRIVATE crvn_airace crvn_tool_messages)

crvn_test_binary(crvn_airace_tests ${CMAKE_CURRENT_LIST_DIR}/airace/airace_test.cpp LIBS crvn_airace)
target_compile_definitions(crvn_airace_tests PRIVATE CRVN_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample"
                                                    CRVN_SAMPLE_WORKING_DIR="${PROJECT_BINARY_DIR}/sample/working")
add_dependencies(crvn_airace_tests sample)
# Two runs of a race give the same trace and lap times, byte for byte.
add_test(NAME airace_runs_repeat
         COMMAND sh -c "$<TARGET_FILE:airace> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' '${PROJECT_SOURCE_DIR}/sample/tracks/ring.track' --bots 2 --laps 1 > airace_a.txt && $<TARGET_FILE:airace> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' '${PROJECT_SOURCE_DIR}/sample/tracks/ring.track' --bots 2 --laps 1 > airace_b.txt && grep -q '^lap 1 bot 1' airace_a.txt && cmp airace_a.txt airace_b.txt")
# In the built sample working folder the coupes race on their stock wheels: eight of
# them lap without one call for a repair.
add_test(NAME airace_coupes_on_their_wheels_ask_for_no_repair
         COMMAND sh -c "$<TARGET_FILE:airace> cars/coupe.cfg '${PROJECT_SOURCE_DIR}/sample/tracks/ring.track' --laps 1 > '${CMAKE_CURRENT_BINARY_DIR}/airace_wheels.txt' && grep -q '^lap 1 bot 7' '${CMAKE_CURRENT_BINARY_DIR}/airace_wheels.txt' && grep -q ' ai_info ' '${CMAKE_CURRENT_BINARY_DIR}/airace_wheels.txt' && ! grep -q 'ai_info_repair' '${CMAKE_CURRENT_BINARY_DIR}/airace_wheels.txt'"
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/sample/working)
# In the built sample working folder (left as it is), a race on the racing-line files
# racingline wrote there, and one that takes the shortcut's file too.
add_test(NAME airace_races_on_line_files
         COMMAND sh -c "a=$($<TARGET_FILE:airace> cars/coupe.cfg tracks/ring/race.txt --laps 2) && echo \"$a\" | grep -q '^lap 2 bot 7' && b=$($<TARGET_FILE:airace> cars/coupe.cfg tracks/ring/race.txt --bots 2 --laps 1 --line tracks/ring/race.txt:-1:0.5 --line tracks/ring/shortcut.txt:1:0 --command 'AI_SetShortCut 0 1000 0 1000 1 1') && echo \"$b\" | grep -q '^switch .* state 4 entry 1 '"
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/sample/working)
