# memo_pack_victim: a second process stopped (and killed) in the middle of a memo pack.
add_executable(memo_pack_victim ${CMAKE_CURRENT_LIST_DIR}/memo_pack_victim.cpp)
target_link_libraries(memo_pack_victim PRIVATE pinnix_engine)
if(TARGET engine_tests)
  add_dependencies(engine_tests memo_pack_victim)
  target_compile_definitions(engine_tests PRIVATE
    PINNIX_MEMO_PACK_VICTIM="$<TARGET_FILE:memo_pack_victim>")
endif()
