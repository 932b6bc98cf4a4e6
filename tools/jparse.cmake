add_executable(jparse ${CMAKE_CURRENT_LIST_DIR}/jparse.cpp)
target_link_libraries(jparse PRIVATE crvn_script)

set(jparse_data ${PROJECT_SOURCE_DIR}/src/script/compiler/testdata)
add_test(NAME jparse.GoldenTree
         COMMAND ${CMAKE_COMMAND} -DJPARSE=$<TARGET_FILE:jparse>
                 -DSOURCE=${jparse_data}/edge_cases.java -DEXPECTED=${jparse_data}/edge_cases.tree
                 -P ${jparse_data}/run_jparse.cmake)
add_test(NAME jparse.BareResourceNumber
         COMMAND ${CMAKE_COMMAND} -DJPARSE=$<TARGET_FILE:jparse>
                 -DSOURCE=${jparse_data}/bare_resource.java
                 "-DERROR=!syntax error in file \"${jparse_data}/bare_resource.java\" at line 2"
                 -P ${jparse_data}/run_jparse.cmake)
