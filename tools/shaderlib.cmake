# The shader library writer of the tool and the tests, and the tool that packs a
# folder of shader sources into shader.dat.
add_library(crvn_shaderlib_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/shaderlib/shaderlib_writer.cpp)
target_include_directories(crvn_shaderlib_writer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_shaderlib_writer PUBLIC crvn_platform)
add_executable(shaderlib ${CMAKE_CURRENT_LIST_DIR}/shaderlib.cpp)
target_link_libraries(shaderlib PRIVATE crvn_shaderlib_writer)
