# Tests of the extension-change dialog, driven through the real DLL as Explorer drives it.
sufima_add_test(extension_dialog_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/extension_dialog_rename_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extension_dialog_screenshot_test.cpp)
sufima_add_test(extension_dialog_placement_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/extension_dialog_placement_test.cpp)
sufima_add_test(extension_dialog_busy_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/extension_dialog_busy_test.cpp)
