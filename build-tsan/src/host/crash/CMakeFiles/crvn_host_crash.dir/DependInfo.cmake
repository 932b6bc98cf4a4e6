
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/host/crash/exception.cpp" "src/host/crash/CMakeFiles/crvn_host_crash.dir/exception.cpp.o" "gcc" "src/host/crash/CMakeFiles/crvn_host_crash.dir/exception.cpp.o.d"
  "/work/wt/i21/src/host/crash/minidump.cpp" "src/host/crash/CMakeFiles/crvn_host_crash.dir/minidump.cpp.o" "gcc" "src/host/crash/CMakeFiles/crvn_host_crash.dir/minidump.cpp.o.d"
  "/work/wt/i21/src/host/crash/minidump_reader.cpp" "src/host/crash/CMakeFiles/crvn_host_crash.dir/minidump_reader.cpp.o" "gcc" "src/host/crash/CMakeFiles/crvn_host_crash.dir/minidump_reader.cpp.o.d"
  "/work/wt/i21/src/host/crash/process.cpp" "src/host/crash/CMakeFiles/crvn_host_crash.dir/process.cpp.o" "gcc" "src/host/crash/CMakeFiles/crvn_host_crash.dir/process.cpp.o.d"
  "/work/wt/i21/src/host/crash/safe_text.cpp" "src/host/crash/CMakeFiles/crvn_host_crash.dir/safe_text.cpp.o" "gcc" "src/host/crash/CMakeFiles/crvn_host_crash.dir/safe_text.cpp.o.d"
  "/work/wt/i21/src/host/crash/signals.cpp" "src/host/crash/CMakeFiles/crvn_host_crash.dir/signals.cpp.o" "gcc" "src/host/crash/CMakeFiles/crvn_host_crash.dir/signals.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
