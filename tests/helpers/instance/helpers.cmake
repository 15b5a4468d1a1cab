# single_instance_peer: takes the single-instance lock in a folder and says what it became; the
# one that wins waits to be asked to come forward by the other.
if(TARGET pinnix_platform_qt)
  add_executable(single_instance_peer ${CMAKE_CURRENT_LIST_DIR}/single_instance_peer.cpp)
  target_link_libraries(single_instance_peer PRIVATE pinnix_platform_qt)
  if(TARGET platform_qt_tests)
    add_dependencies(platform_qt_tests single_instance_peer)
    target_compile_definitions(platform_qt_tests PRIVATE
      PINNIX_INSTANCE_PEER="$<TARGET_FILE:single_instance_peer>")
  endif()
endif()
