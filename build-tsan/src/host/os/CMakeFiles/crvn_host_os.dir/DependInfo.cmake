
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/i21/src/host/os/clock.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/clock.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/clock.cpp.o.d"
  "/work/wt/i21/src/host/os/debug_output.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/debug_output.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/debug_output.cpp.o.d"
  "/work/wt/i21/src/host/os/file.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/file.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/file.cpp.o.d"
  "/work/wt/i21/src/host/os/instance_lock.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/instance_lock.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/instance_lock.cpp.o.d"
  "/work/wt/i21/src/host/os/ipc_names.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/ipc_names.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/ipc_names.cpp.o.d"
  "/work/wt/i21/src/host/os/message_box.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/message_box.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/message_box.cpp.o.d"
  "/work/wt/i21/src/host/os/message_queue.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/message_queue.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/message_queue.cpp.o.d"
  "/work/wt/i21/src/host/os/path_resolver.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/path_resolver.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/path_resolver.cpp.o.d"
  "/work/wt/i21/src/host/os/semaphore.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/semaphore.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/semaphore.cpp.o.d"
  "/work/wt/i21/src/host/os/thread.cpp" "src/host/os/CMakeFiles/crvn_host_os.dir/thread.cpp.o" "gcc" "src/host/os/CMakeFiles/crvn_host_os.dir/thread.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
