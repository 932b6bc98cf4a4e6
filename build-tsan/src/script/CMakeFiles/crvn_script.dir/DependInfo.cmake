
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/script/accessors.cpp" "src/script/CMakeFiles/crvn_script.dir/accessors.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/accessors.cpp.o.d"
  "/work/wt/i21/src/script/class_file.cpp" "src/script/CMakeFiles/crvn_script.dir/class_file.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/class_file.cpp.o.d"
  "/work/wt/i21/src/script/class_loader.cpp" "src/script/CMakeFiles/crvn_script.dir/class_loader.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/class_loader.cpp.o.d"
  "/work/wt/i21/src/script/class_output.cpp" "src/script/CMakeFiles/crvn_script.dir/class_output.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/class_output.cpp.o.d"
  "/work/wt/i21/src/script/class_source.cpp" "src/script/CMakeFiles/crvn_script.dir/class_source.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/class_source.cpp.o.d"
  "/work/wt/i21/src/script/code_verifier.cpp" "src/script/CMakeFiles/crvn_script.dir/code_verifier.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/code_verifier.cpp.o.d"
  "/work/wt/i21/src/script/collector.cpp" "src/script/CMakeFiles/crvn_script.dir/collector.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/collector.cpp.o.d"
  "/work/wt/i21/src/script/compile_driver.cpp" "src/script/CMakeFiles/crvn_script.dir/compile_driver.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compile_driver.cpp.o.d"
  "/work/wt/i21/src/script/compiler/atree.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/atree.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/atree.cpp.o.d"
  "/work/wt/i21/src/script/compiler/body_compiler.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/body_compiler.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/body_compiler.cpp.o.d"
  "/work/wt/i21/src/script/compiler/class_compiler.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/class_compiler.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/class_compiler.cpp.o.d"
  "/work/wt/i21/src/script/compiler/compile_error.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/compile_error.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/compile_error.cpp.o.d"
  "/work/wt/i21/src/script/compiler/compiler_support.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/compiler_support.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/compiler_support.cpp.o.d"
  "/work/wt/i21/src/script/compiler/method_descriptor.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/method_descriptor.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/method_descriptor.cpp.o.d"
  "/work/wt/i21/src/script/compiler/name_resolver.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/name_resolver.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/name_resolver.cpp.o.d"
  "/work/wt/i21/src/script/compiler/parser.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/parser.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/parser.cpp.o.d"
  "/work/wt/i21/src/script/compiler/scanner.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/scanner.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/scanner.cpp.o.d"
  "/work/wt/i21/build-tsan/src/script/compiler/script_grammar.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/script_grammar.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/script_grammar.cpp.o.d"
  "/work/wt/i21/src/script/compiler/tree_printer.cpp" "src/script/CMakeFiles/crvn_script.dir/compiler/tree_printer.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/compiler/tree_printer.cpp.o.d"
  "/work/wt/i21/src/script/core_natives.cpp" "src/script/CMakeFiles/crvn_script.dir/core_natives.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/core_natives.cpp.o.d"
  "/work/wt/i21/src/script/fuse.cpp" "src/script/CMakeFiles/crvn_script.dir/fuse.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/fuse.cpp.o.d"
  "/work/wt/i21/src/script/instance.cpp" "src/script/CMakeFiles/crvn_script.dir/instance.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/instance.cpp.o.d"
  "/work/wt/i21/src/script/interpreter.cpp" "src/script/CMakeFiles/crvn_script.dir/interpreter.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/interpreter.cpp.o.d"
  "/work/wt/i21/src/script/java_class.cpp" "src/script/CMakeFiles/crvn_script.dir/java_class.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/java_class.cpp.o.d"
  "/work/wt/i21/src/script/java_machine.cpp" "src/script/CMakeFiles/crvn_script.dir/java_machine.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/java_machine.cpp.o.d"
  "/work/wt/i21/src/script/line_map.cpp" "src/script/CMakeFiles/crvn_script.dir/line_map.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/line_map.cpp.o.d"
  "/work/wt/i21/src/script/locale.cpp" "src/script/CMakeFiles/crvn_script.dir/locale.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/locale.cpp.o.d"
  "/work/wt/i21/src/script/opcodes.cpp" "src/script/CMakeFiles/crvn_script.dir/opcodes.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/opcodes.cpp.o.d"
  "/work/wt/i21/src/script/pools.cpp" "src/script/CMakeFiles/crvn_script.dir/pools.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/pools.cpp.o.d"
  "/work/wt/i21/src/script/runtime_error.cpp" "src/script/CMakeFiles/crvn_script.dir/runtime_error.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/runtime_error.cpp.o.d"
  "/work/wt/i21/src/script/scheduler.cpp" "src/script/CMakeFiles/crvn_script.dir/scheduler.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/scheduler.cpp.o.d"
  "/work/wt/i21/src/script/script_thread.cpp" "src/script/CMakeFiles/crvn_script.dir/script_thread.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/script_thread.cpp.o.d"
  "/work/wt/i21/src/script/text_printf.cpp" "src/script/CMakeFiles/crvn_script.dir/text_printf.cpp.o" "gcc" "src/script/CMakeFiles/crvn_script.dir/text_printf.cpp.o.d"
  )

# Pairs of files generated by the same build rule.
set(CMAKE_MULTIPLE_OUTPUT_PAIRS
  "/work/wt/i21/build-tsan/src/script/compiler/script_grammar.h" "/work/wt/i21/build-tsan/src/script/compiler/script_grammar.cpp"
  )


# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/platform/CMakeFiles/crvn_platform.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
