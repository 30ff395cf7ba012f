# The About dialog through the change dialog's system menu, and the link cursor's fallback.

# A stand-in browser that the tests register for http and https.
add_executable(about_dialog_url_recorder ${CMAKE_CURRENT_LIST_DIR}/about_dialog_url_recorder.cpp)
target_link_libraries(about_dialog_url_recorder PRIVATE sufima_warnings)
target_link_options(about_dialog_url_recorder PRIVATE ${SUFIMA_STATIC_RUNTIME})

# A stand-in Windows Help program: a DLL named winhlp32.exe in a folder of its own, whose entry
# point leaves a mark, so that a test sees whether loading it ran any of its code.
set(fake_cursor ${CMAKE_CURRENT_BINARY_DIR}/fake_hand.cur)
add_custom_command(OUTPUT ${fake_cursor}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/about_dialog_make_cursor.py ${fake_cursor}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/about_dialog_make_cursor.py)
add_library(about_dialog_fake_help SHARED ${CMAKE_CURRENT_LIST_DIR}/about_dialog_fake_help.cpp
  ${CMAKE_CURRENT_LIST_DIR}/about_dialog_fake_help.rc ${fake_cursor})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/about_dialog_fake_help.rc PROPERTIES OBJECT_DEPENDS ${fake_cursor})
target_include_directories(about_dialog_fake_help PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(about_dialog_fake_help PRIVATE sufima_warnings)
target_link_options(about_dialog_fake_help PRIVATE ${SUFIMA_STATIC_RUNTIME})
set_target_properties(about_dialog_fake_help PROPERTIES PREFIX "" OUTPUT_NAME winhlp32 SUFFIX .exe
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fake_windows)

sufima_add_test(about_dialog_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/about_dialog_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/about_dialog_cursor_test.cpp)
add_dependencies(about_dialog_tests about_dialog_url_recorder about_dialog_fake_help)
