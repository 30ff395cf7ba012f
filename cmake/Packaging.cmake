# The files for users, from the three architectures' DLLs: the setup program, one ZIP archive and their
# SHA256SUMS, signed when the SUFIMA_SIGN_* variables name a certificate (install/make_dist.cmake).
# `cmake --build <tree> --target dist` writes them to SUFIMA_DIST_DIR; the other architecture's DLL
# comes from its own build tree (scripts/package builds both first).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SUFIMA_PEER_DEFAULT ${PROJECT_SOURCE_DIR}/build/mingw-x64/bin)
else()
  set(SUFIMA_PEER_DEFAULT ${PROJECT_SOURCE_DIR}/build/mingw-x86/bin)
endif()
set(SUFIMA_PEER_BIN_DIR ${SUFIMA_PEER_DEFAULT} CACHE PATH "The other architecture's bin folder (its sufima.dll)")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64")
  # The ARM64 build's DLL is checked against the x64 build's; the files for users are made in the x64 build.
  return()
endif()
set(SUFIMA_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE PATH "Where the dist target writes the setup program and the ZIP")
set(SUFIMA_ARM64_DLL ${PROJECT_SOURCE_DIR}/build/mingw-arm64/bin/sufima.dll CACHE FILEPATH "The ARM64 build's sufima.dll")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SUFIMA_X64_DLL $<TARGET_FILE:sufima>)
  set(SUFIMA_X86_DLL ${SUFIMA_PEER_BIN_DIR}/sufima.dll)
else()
  set(SUFIMA_X64_DLL ${SUFIMA_PEER_BIN_DIR}/sufima.dll)
  set(SUFIMA_X86_DLL $<TARGET_FILE:sufima>)
endif()
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DX64_DLL=${SUFIMA_X64_DLL} -DX86_DLL=${SUFIMA_X86_DLL} -DARM64_DLL=${SUFIMA_ARM64_DLL}
          -DOUT_DIR=${SUFIMA_DIST_DIR}
          -P ${PROJECT_SOURCE_DIR}/install/make_dist.cmake
  DEPENDS sufima
  COMMENT "Making the setup program and the ZIP archive"
  VERBATIM)
