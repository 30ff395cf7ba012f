# Tests of the extension-change dialog, driven through the real DLL as Explorer drives it.
sufima_add_test(extension_dialog_tests SOURCES extension_dialog_rename_test.cpp
  extension_dialog_screenshot_test.cpp)
sufima_add_test(extension_dialog_placement_tests SOURCES extension_dialog_placement_test.cpp)
sufima_add_test(extension_dialog_busy_tests SOURCES extension_dialog_busy_test.cpp)
