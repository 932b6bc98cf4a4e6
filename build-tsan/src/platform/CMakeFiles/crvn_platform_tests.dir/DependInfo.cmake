
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/platform/async_loader_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/async_loader_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/async_loader_test.cpp.o.d"
  "/work/wt/i21/src/platform/bounds_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/bounds_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/bounds_test.cpp.o.d"
  "/work/wt/i21/src/platform/channel_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/channel_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/channel_test.cpp.o.d"
  "/work/wt/i21/src/platform/containers_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/containers_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/containers_test.cpp.o.d"
  "/work/wt/i21/src/platform/crash_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/crash_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/crash_test.cpp.o.d"
  "/work/wt/i21/src/platform/crc64_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/crc64_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/crc64_test.cpp.o.d"
  "/work/wt/i21/src/platform/endian_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/endian_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/endian_test.cpp.o.d"
  "/work/wt/i21/src/platform/file_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/file_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/file_test.cpp.o.d"
  "/work/wt/i21/src/platform/flzd_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/flzd_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/flzd_test.cpp.o.d"
  "/work/wt/i21/src/platform/format_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/format_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/format_test.cpp.o.d"
  "/work/wt/i21/src/platform/jpeg_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/jpeg_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/jpeg_test.cpp.o.d"
  "/work/wt/i21/src/platform/math_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/math_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/math_test.cpp.o.d"
  "/work/wt/i21/src/platform/messages_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/messages_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/messages_test.cpp.o.d"
  "/work/wt/i21/src/platform/pump_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/pump_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/pump_test.cpp.o.d"
  "/work/wt/i21/src/platform/scan_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/scan_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/scan_test.cpp.o.d"
  "/work/wt/i21/src/platform/strings_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/strings_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/strings_test.cpp.o.d"
  "/work/wt/i21/src/platform/sync_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/sync_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/sync_test.cpp.o.d"
  "/work/wt/i21/src/platform/thread_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/thread_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/thread_test.cpp.o.d"
  "/work/wt/i21/src/platform/timer_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/timer_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/timer_test.cpp.o.d"
  "/work/wt/i21/src/platform/typed_args_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/typed_args_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/typed_args_test.cpp.o.d"
  "/work/wt/i21/src/platform/utf_test.cpp" "src/platform/CMakeFiles/crvn_platform_tests.dir/utf_test.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform_tests.dir/utf_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/platform/CMakeFiles/crvn_platform.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/testsupport/CMakeFiles/crvn_testsupport.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
