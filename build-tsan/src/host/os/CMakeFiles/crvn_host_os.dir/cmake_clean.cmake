file(REMOVE_RECURSE
  "CMakeFiles/crvn_host_os.dir/clock.cpp.o"
  "CMakeFiles/crvn_host_os.dir/clock.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/debug_output.cpp.o"
  "CMakeFiles/crvn_host_os.dir/debug_output.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/file.cpp.o"
  "CMakeFiles/crvn_host_os.dir/file.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/instance_lock.cpp.o"
  "CMakeFiles/crvn_host_os.dir/instance_lock.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/ipc_names.cpp.o"
  "CMakeFiles/crvn_host_os.dir/ipc_names.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/message_box.cpp.o"
  "CMakeFiles/crvn_host_os.dir/message_box.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/message_queue.cpp.o"
  "CMakeFiles/crvn_host_os.dir/message_queue.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/path_resolver.cpp.o"
  "CMakeFiles/crvn_host_os.dir/path_resolver.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/semaphore.cpp.o"
  "CMakeFiles/crvn_host_os.dir/semaphore.cpp.o.d"
  "CMakeFiles/crvn_host_os.dir/thread.cpp.o"
  "CMakeFiles/crvn_host_os.dir/thread.cpp.o.d"
  "libcrvn_host_os.a"
  "libcrvn_host_os.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/crvn_host_os.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
