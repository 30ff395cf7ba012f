# Builds the package target of one build tree and unpacks its archive for the package test.
# Usage: cmake -DBINARY_DIR=... -DOUT=... -P unpack_package.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target package
                RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the package target failed:\n${log}")
endif()
file(GLOB archives ${BINARY_DIR}/sufima-*.zip)
list(LENGTH archives count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one archive in ${BINARY_DIR}, found: ${archives}")
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(ARCHIVE_EXTRACT INPUT ${archives} DESTINATION ${OUT})
message(STATUS "unpacked ${archives}")
