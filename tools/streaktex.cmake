# The speed blur's streak texture of the working folder (a 64 x 64 DDS, written by
# the graphics utility layer's DDS writer).
add_executable(streaktex ${CMAKE_CURRENT_LIST_DIR}/streaktex.cpp)
target_link_libraries(streaktex PRIVATE crvn_host_gfxu)
