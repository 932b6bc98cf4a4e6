add_executable(vmrun ${CMAKE_CURRENT_LIST_DIR}/vmrun/vmrun.cpp)
target_link_libraries(vmrun PRIVATE crvn_script_natives crvn_tool_messages)
target_include_directories(vmrun PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_executable(vmrun_write_fib ${CMAKE_CURRENT_LIST_DIR}/vmrun/write_fib.cpp)
target_link_libraries(vmrun_write_fib PRIVATE crvn_script)
add_test(NAME vmrun.Fib
         COMMAND ${CMAKE_COMMAND} -DVMRUN=$<TARGET_FILE:vmrun> -DWRITER=$<TARGET_FILE:vmrun_write_fib>
                 -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/vmrun_fib -P ${CMAKE_CURRENT_LIST_DIR}/vmrun/run_vmrun.cmake)
add_test(NAME vmrun.RuntimeErrors
         COMMAND ${CMAKE_COMMAND} -DVMRUN=$<TARGET_FILE:vmrun> -DJCC=$<TARGET_FILE:jcc>
                 -DLIBRARY=${PROJECT_SOURCE_DIR}/sample/java -DSOURCE=${CMAKE_CURRENT_LIST_DIR}/vmrun/testdata
                 -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/vmrun_errors -P ${CMAKE_CURRENT_LIST_DIR}/vmrun/run_vmrun_errors.cmake)
add_test(NAME vmrun.Library
         COMMAND ${CMAKE_COMMAND} -DVMRUN=$<TARGET_FILE:vmrun> -DJCC=$<TARGET_FILE:jcc>
                 -DLIBRARY=${PROJECT_SOURCE_DIR}/sample/java -DSOURCE=${CMAKE_CURRENT_LIST_DIR}/vmrun/testdata
                 -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/vmrun_library -P ${CMAKE_CURRENT_LIST_DIR}/vmrun/run_vmrun_library.cmake)
