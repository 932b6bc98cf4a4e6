
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/script/class_file_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/class_file_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/class_file_test.cpp.o.d"
  "/work/wt/i21/src/script/class_loader_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/class_loader_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/class_loader_test.cpp.o.d"
  "/work/wt/i21/src/script/collector_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/collector_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/collector_test.cpp.o.d"
  "/work/wt/i21/src/script/compile_driver_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compile_driver_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compile_driver_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/atree_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/atree_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/atree_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/body_compiler_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/body_compiler_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/body_compiler_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/class_compiler_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/class_compiler_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/class_compiler_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/compiled_code_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/compiled_code_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/compiled_code_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/conformance_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/conformance_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/conformance_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/core_library_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/core_library_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/core_library_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/method_descriptor_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/method_descriptor_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/method_descriptor_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/parser_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/parser_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/parser_test.cpp.o.d"
  "/work/wt/i21/src/script/compiler/scanner_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/scanner_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/compiler/scanner_test.cpp.o.d"
  "/work/wt/i21/src/script/core_natives_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/core_natives_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/core_natives_test.cpp.o.d"
  "/work/wt/i21/src/script/interpreter_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/interpreter_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/interpreter_test.cpp.o.d"
  "/work/wt/i21/src/script/machine_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/machine_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/machine_test.cpp.o.d"
  "/work/wt/i21/src/script/runtime_error_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/runtime_error_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/runtime_error_test.cpp.o.d"
  "/work/wt/i21/src/script/scheduler_test.cpp" "src/script/CMakeFiles/crvn_script_tests.dir/scheduler_test.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script_tests.dir/scheduler_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/script/CMakeFiles/crvn_script.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/testsupport/CMakeFiles/crvn_testsupport.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/platform/CMakeFiles/crvn_platform.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
