# index_peer: a second process over a table shared with its index (the index semaphore).
add_executable(index_peer ${CMAKE_CURRENT_LIST_DIR}/index_peer.cpp)
target_link_libraries(index_peer PRIVATE pinnix_engine)
if(TARGET engine_tests)
  add_dependencies(engine_tests index_peer)
  target_compile_definitions(engine_tests PRIVATE PINNIX_INDEX_PEER="$<TARGET_FILE:index_peer>")
endif()
# The semaphore tests check their tables with `pinnix-dbf check` as well.
if(TARGET engine_tests AND TARGET pinnix-dbf)
  add_dependencies(engine_tests pinnix-dbf)
  target_compile_definitions(engine_tests PRIVATE PINNIX_DBF_TOOL="$<TARGET_FILE:pinnix-dbf>")
endif()
