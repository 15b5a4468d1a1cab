# note_demo: the note windows over a program folder, driven on stdin; the end-to-end tests on a
# real X server start it (tests/e2e).
if(TARGET pinnix_ui_note)
  add_executable(note_demo ${CMAKE_CURRENT_LIST_DIR}/note_demo.cpp)
  target_link_libraries(note_demo PRIVATE pinnix_ui_note pinnix_richtext)
endif()

# alarm_demo: alarm windows over a program folder, driven on stdin (tests/e2e).
if(TARGET pinnix_ui_alarm)
  add_executable(alarm_demo ${CMAKE_CURRENT_LIST_DIR}/alarm_demo.cpp)
  target_link_libraries(alarm_demo PRIVATE pinnix_ui_alarm pinnix_richtext)
endif()
