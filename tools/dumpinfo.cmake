add_executable(dumpinfo ${CMAKE_CURRENT_LIST_DIR}/dumpinfo.cpp)
target_link_libraries(dumpinfo PRIVATE crvn_host_crash)
