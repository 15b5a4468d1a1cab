# lock_contender: one of several processes competing for a table's locks.
add_executable(lock_contender ${CMAKE_CURRENT_LIST_DIR}/lock_contender.cpp)
target_link_libraries(lock_contender PRIVATE pinnix_engine)
if(TARGET engine_tests)
  add_dependencies(engine_tests lock_contender)
  target_compile_definitions(engine_tests PRIVATE
    PINNIX_LOCK_CONTENDER="$<TARGET_FILE:lock_contender>")
endif()
