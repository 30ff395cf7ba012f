# Makes the setup program and the ZIP archive for both architectures from the two built DLLs.
# Usage: cmake -DSOURCE_DIR=… -DVERSION=… -DX64_DLL=… -DX86_DLL=… -DOUT_DIR=… [-DSETUP_ONLY=ON] -P make_dist.cmake
foreach(name SOURCE_DIR VERSION X64_DLL X86_DLL OUT_DIR)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "make_dist.cmake needs -D${name}=…")
  endif()
endforeach()
foreach(dll ${X64_DLL} ${X86_DLL})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "${dll} is missing: build both presets first (scripts/package does)")
  endif()
endforeach()
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis not found: apt-get install nsis (scripts/lib/install-deps.sh installs it)")
endif()
find_program(PYTHON3 NAMES python3 python)
if(NOT PYTHON3)
  message(FATAL_ERROR "python3 not found: the setup program's icon and pictures are drawn by tools/*.py")
endif()
file(MAKE_DIRECTORY ${OUT_DIR})

# The setup program's icon and wizard pictures, drawn from the About icon's pixel map as the DLL's icons are,
# and the two texts that go beside the DLLs.
set(art ${OUT_DIR}/setup-art-${VERSION})
file(REMOVE_RECURSE ${art})
file(MAKE_DIRECTORY ${art})
foreach(step "make_icons.py;${SOURCE_DIR}/resources/icons/about.txt;${art}/sufima.ico"
             "make_wizard_pictures.py;${SOURCE_DIR}/resources/icons/about.txt;${art}")
  list(POP_FRONT step tool)
  execute_process(COMMAND ${PYTHON3} ${SOURCE_DIR}/tools/${tool} ${step} RESULT_VARIABLE drawn ERROR_VARIABLE log)
  if(NOT drawn EQUAL 0)
    message(FATAL_ERROR "${tool} failed:\n${log}")
  endif()
endforeach()
# Notepad before Windows 10 shows a file with bare line feeds on one line, whatever the checkout did.
foreach(text "LICENSE;license.txt" "install/readme.txt;readme.txt")
  list(GET text 0 from)
  list(GET text 1 to)
  file(READ ${SOURCE_DIR}/${from} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${art}/${to} "${content}")
endforeach()

set(setup ${OUT_DIR}/sufima-${VERSION}-setup.exe)
execute_process(COMMAND ${MAKENSIS} -INPUTCHARSET UTF8 -V2 -WX -DVERSION=${VERSION} -DX64_DLL=${X64_DLL}
                        -DX86_DLL=${X86_DLL} -DART_DIR=${art} -DLICENSE_FILE=${art}/license.txt
                        -DOUTFILE=${setup}
                        ${SOURCE_DIR}/install/sufima.nsi
                RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "makensis failed:\n${log}")
endif()
message(STATUS "${setup}")
if(SETUP_ONLY)
  file(REMOVE_RECURSE ${art})
  return()
endif()

set(top sufima-${VERSION})
set(stage ${OUT_DIR}/stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/${top}/x64 ${stage}/${top}/x86)
file(COPY ${X64_DLL} DESTINATION ${stage}/${top}/x64)
file(COPY ${X86_DLL} DESTINATION ${stage}/${top}/x86)
# For users: the Japanese readme and the license, not the developer's README.
file(COPY ${SOURCE_DIR}/install/register.cmd ${SOURCE_DIR}/install/unregister.cmd ${art}/readme.txt ${art}/license.txt
     DESTINATION ${stage}/${top})
set(zip ${OUT_DIR}/sufima-${VERSION}.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${top} WORKING_DIRECTORY ${stage}
                RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not write ${zip}")
endif()
file(REMOVE_RECURSE ${stage} ${art})
message(STATUS "${zip}")
