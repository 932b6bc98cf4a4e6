add_executable(dbwin-view ${CMAKE_CURRENT_LIST_DIR}/dbwin_view.cpp)
target_link_libraries(dbwin-view PRIVATE crvn_host_os)
