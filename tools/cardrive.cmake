# cardrive: a car from its .cfg file on a flat ground (--settle: how it comes to rest).
add_library(crvn_cardrive_scene STATIC ${CMAKE_CURRENT_LIST_DIR}/cardrive/settle_scene.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/cardrive/drive_run.cpp)
target_include_directories(crvn_cardrive_scene PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_cardrive_scene PUBLIC crvn_vehicles)
add_executable(cardrive ${CMAKE_CURRENT_LIST_DIR}/cardrive/cardrive_main.cpp)
target_link_libraries(cardrive PRIVATE crvn_cardrive_scene)
# The sample car comes to rest on its wheels.
add_test(NAME cardrive_settles_the_sample_car
         COMMAND sh -c "$<TARGET_FILE:cardrive> --settle '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' | grep -q '^at rest after'")
# The default drive's golden lines, compared exactly. After an intended change rewrite
# them with: cardrive sample/cars/coupe.cfg --golden src/vehicles/testdata/cardrive_golden.txt
add_test(NAME cardrive_golden_trace
         COMMAND sh -c "$<TARGET_FILE:cardrive> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' --golden cardrive_golden.txt >/dev/null && cmp cardrive_golden.txt '${PROJECT_SOURCE_DIR}/src/vehicles/testdata/cardrive_golden.txt'")
# The trace hash is the same in a second process.
add_test(NAME cardrive_hash_repeats
         COMMAND sh -c "a=$($<TARGET_FILE:cardrive> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' | grep '^trace hash') && b=$($<TARGET_FILE:cardrive> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' | grep '^trace hash') && test -n \"$a\" && test \"$a\" = \"$b\"")
# One ulp more start height changes the trace hash.
add_test(NAME cardrive_hash_sees_one_ulp
         COMMAND sh -c "a=$($<TARGET_FILE:cardrive> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' | grep '^trace hash') && b=$($<TARGET_FILE:cardrive> '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' --nudge | grep '^trace hash') && test -n \"$a\" && test -n \"$b\" && test \"$a\" != \"$b\"")
