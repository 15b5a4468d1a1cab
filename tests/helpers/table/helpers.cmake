# table_pack_victim: a second process killed right before a chosen file change of a table PACK.
add_executable(table_pack_victim ${CMAKE_CURRENT_LIST_DIR}/table_pack_victim.cpp)
target_link_libraries(table_pack_victim PRIVATE pinnix_engine)
if(TARGET engine_tests)
  add_dependencies(engine_tests table_pack_victim)
  target_compile_definitions(engine_tests PRIVATE
    PINNIX_TABLE_PACK_VICTIM="$<TARGET_FILE:table_pack_victim>")
endif()
