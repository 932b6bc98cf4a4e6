add_executable(classdump ${CMAKE_CURRENT_LIST_DIR}/classdump.cpp)
target_link_libraries(classdump PRIVATE crvn_script)
