# The pack writer (for tests and sample data), the manifest compiler rpkc and the
# dumper rpkdump.
add_library(crvn_rpk STATIC ${CMAKE_CURRENT_LIST_DIR}/rpk/pack_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/rpk/manifest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rpk/game_data.cpp)
target_include_directories(crvn_rpk PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(crvn_rpk PUBLIC crvn_resources)
add_executable(rpkc ${CMAKE_CURRENT_LIST_DIR}/rpk/rpkc_main.cpp)
target_link_libraries(rpkc PRIVATE crvn_rpk crvn_tool_messages)
add_executable(rpkdump ${CMAKE_CURRENT_LIST_DIR}/rpk/rpkdump_main.cpp)
target_link_libraries(rpkdump PRIVATE crvn_rpk)

crvn_test_binary(crvn_rpk_tests ${CMAKE_CURRENT_LIST_DIR}/rpk/rpk_test.cpp LIBS crvn_rpk)
target_compile_definitions(crvn_rpk_tests PRIVATE RPK_SYSTEM_MANIFEST="${PROJECT_SOURCE_DIR}/sample/system.manifest")
# The command-line round trip: compile the sample manifest, dump it, compile the dump.
add_test(NAME rpk_cli_round_trip
         COMMAND sh -c "$<TARGET_FILE:rpkc> '${PROJECT_SOURCE_DIR}/sample/system.manifest' a.rpk && $<TARGET_FILE:rpkdump> a.rpk > a.manifest && $<TARGET_FILE:rpkc> a.manifest b.rpk && cmp a.rpk b.rpk"
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# A data file that is a folder ends rpkc with status 1 and its reason, not an abort.
add_test(NAME rpk_cli_folder_as_data
         COMMAND sh -c "rm -rf folder_data && mkdir -p folder_data/sub && echo 'node 1 type=8 file=sub' > folder_data/m && { $<TARGET_FILE:rpkc> folder_data/m folder_data/p.rpk 2> folder_data/err; test $? -eq 1; } && grep -qx 'rpkc: folder_data/m: line 1: cannot read sub' folder_data/err"
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
