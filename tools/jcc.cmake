add_executable(jcc ${CMAKE_CURRENT_LIST_DIR}/jcc.cpp)
target_link_libraries(jcc PRIVATE crvn_script)

# The core library's sources compile into class files; a second run finds them up to
# date, and a touched source is compiled again, its class file taking its time.
add_test(NAME jcc.CoreLibrary
         COMMAND sh -c "rm -rf jcc_work && mkdir -p jcc_work/java/lang && cp '${PROJECT_SOURCE_DIR}'/sample/java/lang/*.java jcc_work/java/lang/ && cd jcc_work && '$<TARGET_FILE:jcc>' java && test -f java/lang/Object.class -a -f java/lang/Object.map -a -f java/lang/Object.bc && '$<TARGET_FILE:classdump>' java/lang/Object.class | head -1 | grep -qx 'chunk TUFA 4' && t=$(stat -c %y java/lang/Thread.class) && '$<TARGET_FILE:jcc>' java/ && test \"$t\" = \"$(stat -c %y java/lang/Thread.class)\" && touch java/lang/Thread.java && '$<TARGET_FILE:jcc>' java && test \"$(stat -c %y java/lang/Thread.java)\" = \"$(stat -c %y java/lang/Thread.class)\" -a \"$t\" != \"$(stat -c %y java/lang/Thread.class)\""
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# A class of every statement kind compiles to the listing and line map kept beside it.
add_test(NAME jcc.GoldenListing
         COMMAND ${CMAKE_COMMAND} -DJCC=$<TARGET_FILE:jcc> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/jcc_golden
                 -DSOURCE=${PROJECT_SOURCE_DIR}/src/script/compiler/testdata/golden
                 -DLIBRARY=${PROJECT_SOURCE_DIR}/sample/java -DCLASS=g/Shapes
                 -P ${PROJECT_SOURCE_DIR}/src/script/compiler/testdata/run_jcc_golden.cmake)
