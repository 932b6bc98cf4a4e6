# cardrive: a car from its .cfg file on a flat ground (--settle: how it comes to rest).
add_library(crvn_cardrive_scene STATIC ${CMAKE_CURRENT_LIST_DIR}/cardrive/settle_scene.cpp)
target_include_directories(crvn_cardrive_scene PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_cardrive_scene PUBLIC crvn_vehicles)
add_executable(cardrive ${CMAKE_CURRENT_LIST_DIR}/cardrive/cardrive_main.cpp)
target_link_libraries(cardrive PRIVATE crvn_cardrive_scene)
# The sample car comes to rest on its wheels.
add_test(NAME cardrive_settles_the_sample_car
         COMMAND sh -c "$<TARGET_FILE:cardrive> --settle '${PROJECT_SOURCE_DIR}/sample/cars/coupe.cfg' | grep -q '^at rest after'")
