
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/host/win/command_line.cpp" "src/host/win/CMakeFiles/crvn_host_win.dir/command_line.cpp.o" "gcc" "src/host/win/CMakeFiles/crvn_host_win.dir/command_line.cpp.o.d"
  "/work/wt/i21/src/host/win/cursor.cpp" "src/host/win/CMakeFiles/crvn_host_win.dir/cursor.cpp.o" "gcc" "src/host/win/CMakeFiles/crvn_host_win.dir/cursor.cpp.o.d"
  "/work/wt/i21/src/host/win/desktop.cpp" "src/host/win/CMakeFiles/crvn_host_win.dir/desktop.cpp.o" "gcc" "src/host/win/CMakeFiles/crvn_host_win.dir/desktop.cpp.o.d"
  "/work/wt/i21/src/host/win/inject.cpp" "src/host/win/CMakeFiles/crvn_host_win.dir/inject.cpp.o" "gcc" "src/host/win/CMakeFiles/crvn_host_win.dir/inject.cpp.o.d"
  "/work/wt/i21/src/host/win/keyboard.cpp" "src/host/win/CMakeFiles/crvn_host_win.dir/keyboard.cpp.o" "gcc" "src/host/win/CMakeFiles/crvn_host_win.dir/keyboard.cpp.o.d"
  "/work/wt/i21/src/host/win/window.cpp" "src/host/win/CMakeFiles/crvn_host_win.dir/window.cpp.o" "gcc" "src/host/win/CMakeFiles/crvn_host_win.dir/window.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/i21/build-tsan/src/host/os/CMakeFiles/crvn_host_os.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
