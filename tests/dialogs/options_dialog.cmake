# The Options dialog, driven through the change dialog's system menu.
sufima_add_test(options_dialog_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_dialog_test.cpp)
