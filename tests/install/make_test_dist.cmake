# Makes what the setup and package tests use, once per test run: the setup program and the ZIP of this
# version (unpacked), signed with a throwaway certificate made here, an unsigned setup program of an
# older version, a signed test build of this version that can be told its native machine and its
# Windows build, and the version-folder cleanup and the choice of DLLs by native machine on their own.
# Usage: cmake -DSOURCE_DIR=… -DVERSION=… -DOLDER_VERSION=… -DX64_DLL=… -DX86_DLL=… -DARM64_DLL=… -DOUT_DIR=…
#              -DSIGN_PASSWORD=… -P make_test_dist.cmake
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND bash ${SOURCE_DIR}/tests/install/make_test_certificate.sh ${OUT_DIR}/certificate ${SIGN_PASSWORD}
                RESULT_VARIABLE made OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the test certificate could not be made:\n${log}")
endif()
set(make_dist ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DX64_DLL=${X64_DLL} -DX86_DLL=${X86_DLL}
              -DARM64_DLL=${ARM64_DLL} -DOUT_DIR=${OUT_DIR})
# Whatever the caller's environment holds, this version is signed with the throwaway certificate and
# the older one is not signed at all.
unset(ENV{SUFIMA_SIGN_TIMESTAMP_URL})
# The third is a test build of this version, in a folder of its own, that acts as on the native machine
# that SUFIMA_TEST_NATIVE_MACHINE names.
foreach(step "-DVERSION=${VERSION}" "-DVERSION=${OLDER_VERSION};-DSETUP_ONLY=ON"
             "-DVERSION=${VERSION};-DSETUP_ONLY=ON;-DTEST_BUILD=ON;-DOUT_DIR=${OUT_DIR}/machine-test")
  # The test build is signed too, so that it carries the first menu's packages.
  if(step MATCHES "SETUP_ONLY" AND NOT step MATCHES "TEST_BUILD")
    unset(ENV{SUFIMA_SIGN_PFX})
    unset(ENV{SUFIMA_SIGN_PASSWORD})
  else()
    set(ENV{SUFIMA_SIGN_PFX} ${OUT_DIR}/certificate/signer.pfx)
    set(ENV{SUFIMA_SIGN_PASSWORD} ${SIGN_PASSWORD})
  endif()
  execute_process(COMMAND ${make_dist} ${step} -P ${SOURCE_DIR}/install/make_dist.cmake
                  RESULT_VARIABLE made OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "make_dist.cmake ${step} failed:\n${log}")
  endif()
endforeach()
foreach(probe version_folders_probe native_machine_probe)
  execute_process(COMMAND makensis -INPUTCHARSET UTF8 -V2 -WX -DOUTFILE=${OUT_DIR}/${probe}.exe
                          "-X!addincludedir \"${SOURCE_DIR}/install\"" ${SOURCE_DIR}/tests/install/${probe}.nsi
                  RESULT_VARIABLE made OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "${probe} failed to build:\n${log}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${OUT_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${OUT_DIR}/sufima-${VERSION}.zip DESTINATION ${OUT_DIR}/unpacked)
message(STATUS "made ${OUT_DIR}")
