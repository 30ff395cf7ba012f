# The ZIP archive for users: the DLL, the install scripts, the README and the license.
install(TARGETS sufima RUNTIME DESTINATION . LIBRARY DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/install/register.cmd ${PROJECT_SOURCE_DIR}/install/unregister.cmd
              ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SUFIMA_ARCH x64)
else()
  set(SUFIMA_ARCH x86)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sufima)
set(CPACK_PACKAGE_FILE_NAME sufima-${PROJECT_VERSION}-${SUFIMA_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
