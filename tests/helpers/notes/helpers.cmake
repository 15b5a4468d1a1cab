# note_peer: a second process over Pinnix's notes table (write protocols, index search).
add_executable(note_peer ${CMAKE_CURRENT_LIST_DIR}/note_peer.cpp)
target_link_libraries(note_peer PRIVATE pinnix_core)
if(TARGET core_tests)
  add_dependencies(core_tests note_peer)
  target_compile_definitions(core_tests PRIVATE PINNIX_NOTE_PEER="$<TARGET_FILE:note_peer>")
  # The end-to-end test of the notes tables checks every file with `pinnix-dbf check`.
  add_dependencies(core_tests pinnix-dbf)
  target_compile_definitions(core_tests PRIVATE PINNIX_DBF_TOOL="$<TARGET_FILE:pinnix-dbf>")
endif()
