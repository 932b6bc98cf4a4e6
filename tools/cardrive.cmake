# cardrive: a car from its .cfg file on a flat ground (--settle: how it comes to rest).
# The schedule reader alone, for the fuzz target.
add_library(crvn_cardrive_schedule STATIC ${CMAKE_CURRENT_LIST_DIR}/cardrive/drive_schedule.cpp)
target_include_directories(crvn_cardrive_schedule PUBLIC ${PROJECT_SOURCE_DIR})
add_library(crvn_cardrive_scene STATIC ${CMAKE_CURRENT_LIST_DIR}/cardrive/settle_scene.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/cardrive/drive_run.cpp)
target_include_directories(crvn_cardrive_scene PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_cardrive_scene PUBLIC crvn_vehicles crvn_cardrive_schedule)
add_executable(cardrive ${CMAKE_CURRENT_LIST_DIR}/cardrive/cardrive_main.cpp)
target_link_libraries(cardrive PRIVATE crvn_cardrive_scene crvn_tool_messages)
# The sample car runs in the built sample working folder (left as it is), whose
# system.rpk holds its stock wheels: it comes to rest on them, the whole car's mass.
set(cardrive_sample_folder ${PROJECT_BINARY_DIR}/sample/working)
add_test(NAME cardrive_settles_the_sample_car
         COMMAND sh -c "$<TARGET_FILE:cardrive> --settle cars/coupe.cfg > '${CMAKE_CURRENT_BINARY_DIR}/settle.txt' && grep -q '^mass 1340.0 kg, 4 wheels' '${CMAKE_CURRENT_BINARY_DIR}/settle.txt' && grep -q '^at rest after' '${CMAKE_CURRENT_BINARY_DIR}/settle.txt'"
         WORKING_DIRECTORY ${cardrive_sample_folder})
# The default drive's golden lines, compared exactly. After an intended change rewrite
# them in the sample working folder with:
# cardrive cars/coupe.cfg --golden <source>/src/vehicles/testdata/cardrive_golden.txt
add_test(NAME cardrive_golden_trace
         COMMAND sh -c "$<TARGET_FILE:cardrive> cars/coupe.cfg --golden '${CMAKE_CURRENT_BINARY_DIR}/cardrive_golden.txt' >/dev/null && cmp '${CMAKE_CURRENT_BINARY_DIR}/cardrive_golden.txt' '${PROJECT_SOURCE_DIR}/src/vehicles/testdata/cardrive_golden.txt'"
         WORKING_DIRECTORY ${cardrive_sample_folder})
# The trace hash is the same in a second process.
add_test(NAME cardrive_hash_repeats
         COMMAND sh -c "a=$($<TARGET_FILE:cardrive> cars/coupe.cfg | grep '^trace hash') && b=$($<TARGET_FILE:cardrive> cars/coupe.cfg | grep '^trace hash') && test -n \"$a\" && test \"$a\" = \"$b\""
         WORKING_DIRECTORY ${cardrive_sample_folder})
# A bad schedule file names its line and ends the tool with status 1.
add_test(NAME cardrive_bad_schedule
         COMMAND sh -c "printf '0 axis 1 0\\n1 axis 99 0\\n2 end\\n' > bad_schedule.txt && $<TARGET_FILE:cardrive> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' --schedule bad_schedule.txt 2> bad_schedule.err; test $? -eq 1 && grep -q 'bad_schedule.txt: line 2: axis 99 outside 0..83' bad_schedule.err")
add_executable(crvn_cardrive_schedule_tests ${CMAKE_CURRENT_LIST_DIR}/cardrive/drive_schedule_test.cpp)
target_link_libraries(crvn_cardrive_schedule_tests PRIVATE crvn_cardrive_schedule GTest::gtest GTest::gtest_main)
set_target_properties(crvn_cardrive_schedule_tests PROPERTIES CRVN_TEST ON)
gtest_discover_tests(crvn_cardrive_schedule_tests DISCOVERY_TIMEOUT 60)
# One ulp more start height changes the trace hash.
add_test(NAME cardrive_hash_sees_one_ulp
         COMMAND sh -c "a=$($<TARGET_FILE:cardrive> cars/coupe.cfg | grep '^trace hash') && b=$($<TARGET_FILE:cardrive> cars/coupe.cfg --nudge | grep '^trace hash') && test -n \"$a\" && test -n \"$b\" && test \"$a\" != \"$b\""
         WORKING_DIRECTORY ${cardrive_sample_folder})
# The drive's summary: the load ratio, the throttle phase's and the top speed, the floor's edge.
crvn_test_binary(crvn_cardrive_tests ${CMAKE_CURRENT_LIST_DIR}/cardrive/drive_run_test.cpp LIBS crvn_cardrive_scene)
target_compile_definitions(crvn_cardrive_tests PRIVATE CRVN_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample")
# A throttle run longer than the floor ends at its edge with a message and status 3.
add_test(NAME cardrive_stops_at_the_floors_edge
         COMMAND sh -c "printf '0 phase throttle\\n+0 transmission 5\\n+0 axis 51 0.143\\n+0 axis 28 1\\n400 end\\n' > long_throttle.txt && $<TARGET_FILE:cardrive> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' --schedule long_throttle.txt > long_throttle.out 2> long_throttle.err; test $? -eq 3 && grep -q '^left the floor: the car reached the edge of the 20 km floor at ' long_throttle.out && grep -q \"floor's edge at .* before the schedule's end\" long_throttle.err")
