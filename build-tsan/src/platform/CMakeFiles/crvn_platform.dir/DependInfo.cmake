
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/platform/archives.cpp" "src/platform/CMakeFiles/crvn_platform.dir/archives.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/archives.cpp.o.d"
  "/work/wt/i21/src/platform/async_loader.cpp" "src/platform/CMakeFiles/crvn_platform.dir/async_loader.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/async_loader.cpp.o.d"
  "/work/wt/i21/src/platform/bounds.cpp" "src/platform/CMakeFiles/crvn_platform.dir/bounds.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/bounds.cpp.o.d"
  "/work/wt/i21/src/platform/channel.cpp" "src/platform/CMakeFiles/crvn_platform.dir/channel.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/channel.cpp.o.d"
  "/work/wt/i21/src/platform/crash.cpp" "src/platform/CMakeFiles/crvn_platform.dir/crash.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/crash.cpp.o.d"
  "/work/wt/i21/src/platform/crc64.cpp" "src/platform/CMakeFiles/crvn_platform.dir/crc64.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/crc64.cpp.o.d"
  "/work/wt/i21/src/platform/file.cpp" "src/platform/CMakeFiles/crvn_platform.dir/file.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/file.cpp.o.d"
  "/work/wt/i21/src/platform/flzd.cpp" "src/platform/CMakeFiles/crvn_platform.dir/flzd.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/flzd.cpp.o.d"
  "/work/wt/i21/src/platform/format.cpp" "src/platform/CMakeFiles/crvn_platform.dir/format.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/format.cpp.o.d"
  "/work/wt/i21/src/platform/intrusive_list.cpp" "src/platform/CMakeFiles/crvn_platform.dir/intrusive_list.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/intrusive_list.cpp.o.d"
  "/work/wt/i21/src/platform/jpeg.cpp" "src/platform/CMakeFiles/crvn_platform.dir/jpeg.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/jpeg.cpp.o.d"
  "/work/wt/i21/src/platform/math.cpp" "src/platform/CMakeFiles/crvn_platform.dir/math.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/math.cpp.o.d"
  "/work/wt/i21/src/platform/messages.cpp" "src/platform/CMakeFiles/crvn_platform.dir/messages.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/messages.cpp.o.d"
  "/work/wt/i21/src/platform/pump.cpp" "src/platform/CMakeFiles/crvn_platform.dir/pump.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/pump.cpp.o.d"
  "/work/wt/i21/src/platform/scan.cpp" "src/platform/CMakeFiles/crvn_platform.dir/scan.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/scan.cpp.o.d"
  "/work/wt/i21/src/platform/sorted_string_table.cpp" "src/platform/CMakeFiles/crvn_platform.dir/sorted_string_table.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/sorted_string_table.cpp.o.d"
  "/work/wt/i21/src/platform/startup.cpp" "src/platform/CMakeFiles/crvn_platform.dir/startup.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/startup.cpp.o.d"
  "/work/wt/i21/src/platform/strings.cpp" "src/platform/CMakeFiles/crvn_platform.dir/strings.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/strings.cpp.o.d"
  "/work/wt/i21/src/platform/sync.cpp" "src/platform/CMakeFiles/crvn_platform.dir/sync.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/sync.cpp.o.d"
  "/work/wt/i21/src/platform/thread.cpp" "src/platform/CMakeFiles/crvn_platform.dir/thread.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/thread.cpp.o.d"
  "/work/wt/i21/src/platform/timer.cpp" "src/platform/CMakeFiles/crvn_platform.dir/timer.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/timer.cpp.o.d"
  "/work/wt/i21/src/platform/typed_args.cpp" "src/platform/CMakeFiles/crvn_platform.dir/typed_args.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/typed_args.cpp.o.d"
  "/work/wt/i21/src/platform/utf.cpp" "src/platform/CMakeFiles/crvn_platform.dir/utf.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/utf.cpp.o.d"
  "/work/wt/i21/src/platform/wscan.cpp" "src/platform/CMakeFiles/crvn_platform.dir/wscan.cpp.o" "gcc" "src/platform/CMakeFiles/crvn_platform.dir/wscan.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  "/work/wt/i21/build-tsan/src/host/crash/CMakeFiles/crvn_host_crash.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
