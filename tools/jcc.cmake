add_executable(jcc ${CMAKE_CURRENT_LIST_DIR}/jcc.cpp)
target_link_libraries(jcc PRIVATE crvn_script)

# The core library's sources compile into class files, and a second run finds them
# up to date.
add_test(NAME jcc.CoreLibrary
         COMMAND sh -c "rm -rf jcc_work && mkdir -p jcc_work/java/lang && cp '${PROJECT_SOURCE_DIR}'/sample/java/lang/*.java jcc_work/java/lang/ && cd jcc_work && '$<TARGET_FILE:jcc>' java && test -f java/lang/Object.class -a -f java/lang/Object.map -a -f java/lang/Object.bc && t=$(stat -c %y java/lang/Thread.class) && '$<TARGET_FILE:jcc>' java/ && test \"$t\" = \"$(stat -c %y java/lang/Thread.class)\""
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
