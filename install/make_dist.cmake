# Makes the setup program and the ZIP archive from the three built DLLs (x64, x86, ARM64).
# Usage: cmake -DSOURCE_DIR=… -DVERSION=… -DX64_DLL=… -DX86_DLL=… -DARM64_DLL=… -DOUT_DIR=… [-DSETUP_ONLY=ON] -P make_dist.cmake
foreach(name SOURCE_DIR VERSION X64_DLL X86_DLL ARM64_DLL OUT_DIR)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "make_dist.cmake needs -D${name}=…")
  endif()
endforeach()
foreach(dll ${X64_DLL} ${X86_DLL} ${ARM64_DLL})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "${dll} is missing: build the three presets first (scripts/package does)")
  endif()
endforeach()
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis not found: apt-get install nsis (scripts/lib/install-deps.sh installs it)")
endif()
file(MAKE_DIRECTORY ${OUT_DIR})

set(setup ${OUT_DIR}/sufima-${VERSION}-setup.exe)
execute_process(COMMAND ${MAKENSIS} -INPUTCHARSET UTF8 -V2 -WX -DVERSION=${VERSION} -DX64_DLL=${X64_DLL}
                        -DX86_DLL=${X86_DLL} -DARM64_DLL=${ARM64_DLL} -DLICENSE_FILE=${SOURCE_DIR}/LICENSE -DOUTFILE=${setup}
                        ${SOURCE_DIR}/install/sufima.nsi
                RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "makensis failed:\n${log}")
endif()
message(STATUS "${setup}")
if(SETUP_ONLY)
  return()
endif()

set(top sufima-${VERSION})
set(stage ${OUT_DIR}/stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/${top}/x64 ${stage}/${top}/x86 ${stage}/${top}/arm64)
file(COPY ${X64_DLL} DESTINATION ${stage}/${top}/x64)
file(COPY ${X86_DLL} DESTINATION ${stage}/${top}/x86)
file(COPY ${ARM64_DLL} DESTINATION ${stage}/${top}/arm64)
file(COPY ${SOURCE_DIR}/install/register.cmd ${SOURCE_DIR}/install/unregister.cmd ${SOURCE_DIR}/README.md
          ${SOURCE_DIR}/LICENSE DESTINATION ${stage}/${top})
set(zip ${OUT_DIR}/sufima-${VERSION}.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${top} WORKING_DIRECTORY ${stage}
                RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not write ${zip}")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "${zip}")
