# Makes the setup program and the ZIP archive from the three built DLLs (x64, x86, ARM64), signed
# when install/sign.sh has a certificate, and SHA256SUMS for them. With a certificate also the sparse
# packages of Windows 11's first menu for x64 and ARM64 (tools/make_package.py), signed by it. Everything is made in a staging
# folder beside OUT_DIR and moved there only once all of it is made and signed, so that a failure
# leaves none of this version's downloads in OUT_DIR.
# Usage: cmake -DSOURCE_DIR=… -DVERSION=… -DX64_DLL=… -DX86_DLL=… -DARM64_DLL=… -DOUT_DIR=… [-DSETUP_ONLY=ON]
#              [-DTEST_BUILD=ON] -P make_dist.cmake
# TEST_BUILD, for the tests only, makes a setup program that can be told which native machine to act as.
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
find_program(PYTHON3 NAMES python3 python)
if(NOT PYTHON3)
  message(FATAL_ERROR "python3 not found: the setup program's icon and pictures are drawn by tools/*.py")
endif()

get_filename_component(OUT_DIR "${OUT_DIR}" ABSOLUTE)
set(top sufima-${VERSION})
set(setup_name ${top}-setup.exe)
set(zip_name ${top}.zip)
set(sign ${SOURCE_DIR}/install/sign.sh)
# With a certificate, the sparse packages of Windows 11's first menu too, one per 64-bit architecture.
set(signing OFF)
if(DEFINED ENV{SUFIMA_SIGN_PFX} AND NOT "$ENV{SUFIMA_SIGN_PFX}" STREQUAL "")
  set(signing ON)
endif()
set(packages "")
if(signing)
  set(packages ${top}-x64.msix ${top}-arm64.msix)
endif()
if(SETUP_ONLY)
  set(outputs ${setup_name})
else()
  set(outputs ${setup_name} ${zip_name} ${packages} SHA256SUMS)
endif()
set(stage ${OUT_DIR}.staging)

# What an earlier run wrote under these names goes first: a failed run must not leave them looking new.
foreach(name ${outputs})
  file(REMOVE ${OUT_DIR}/${name})
endforeach()
file(REMOVE_RECURSE ${stage})

# The reason as it was written (FATAL_ERROR would re-wrap it), then the failure.
macro(fail text)
  file(REMOVE_RECURSE ${stage})
  message(NOTICE "${text}")
  message(FATAL_ERROR "No download was written to ${OUT_DIR}.")
endmacro()

# makensis runs the signing script from the script's folder.
if(signing)
  get_filename_component(pfx "$ENV{SUFIMA_SIGN_PFX}" ABSOLUTE)
  set(ENV{SUFIMA_SIGN_PFX} "${pfx}")
endif()
execute_process(COMMAND bash ${sign} --check RESULT_VARIABLE usable OUTPUT_VARIABLE plan ERROR_VARIABLE problem
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT usable EQUAL 0)
  fail("${problem}")
endif()
message(STATUS "${plan}")

# The setup program's icon and wizard pictures, drawn from the About icon's pixel map as the DLL's icons are,
# and the two texts that go beside the DLLs.
set(art ${stage}/art)
file(MAKE_DIRECTORY ${art})
foreach(step "make_icons.py;${SOURCE_DIR}/resources/icons/about.txt;${art}/sufima.ico"
             "make_wizard_pictures.py;${SOURCE_DIR}/resources/icons/about.txt;${art}")
  list(POP_FRONT step tool)
  execute_process(COMMAND ${PYTHON3} ${SOURCE_DIR}/tools/${tool} ${step} RESULT_VARIABLE drawn ERROR_VARIABLE log)
  if(NOT drawn EQUAL 0)
    fail("${tool} failed:\n${log}")
  endif()
endforeach()
# Notepad before Windows 10 shows a file with bare line feeds on one line, whatever the checkout did.
# license.txt is the Japanese reference translation (UTF-8 with its mark, for Notepad and the license
# page) above LICENSE as it is.
foreach(text "install/license-ja.txt,LICENSE;license.txt" "install/readme.txt;readme.txt")
  list(GET text 0 sources)
  list(GET text 1 to)
  string(REPLACE "," ";" sources "${sources}")
  set(content "")
  foreach(from ${sources})
    file(READ ${SOURCE_DIR}/${from} part)
    string(APPEND content "${part}")
  endforeach()
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${art}/${to} "${content}")
endforeach()

# The DLLs are signed once, here, and both the setup program and the archive take these copies.
file(MAKE_DIRECTORY ${stage}/${top}/x64 ${stage}/${top}/x86 ${stage}/${top}/arm64)
file(COPY ${X64_DLL} DESTINATION ${stage}/${top}/x64)
file(COPY ${X86_DLL} DESTINATION ${stage}/${top}/x86)
file(COPY ${ARM64_DLL} DESTINATION ${stage}/${top}/arm64)
foreach(arch x64 x86 arm64)
  execute_process(COMMAND bash ${sign} ${stage}/${top}/${arch}/sufima.dll RESULT_VARIABLE signed ERROR_VARIABLE problem)
  if(NOT signed EQUAL 0)
    fail("${problem}")
  endif()
endforeach()

# A package is deployed only when its Publisher is the subject of the certificate that signs it.
set(command_options "")
if(packages)
  execute_process(COMMAND bash ${sign} --publisher RESULT_VARIABLE read OUTPUT_VARIABLE publisher ERROR_VARIABLE problem
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT read EQUAL 0)
    fail("${problem}")
  endif()
  # The setup program installs what the package names, the command's module, the program named as the
  # application's and the logos, into the package's own folder.
  set(command ${stage}/command)
  foreach(arch x64 arm64)
    string(TOUPPER ${arch} ARCH)
    get_filename_component(bin ${${ARCH}_DLL} DIRECTORY)
    foreach(file sufima_command.dll sufima_package.exe)
      if(NOT EXISTS ${bin}/${file})
        fail("${bin}/${file} is missing: the package's files are built beside sufima.dll")
      endif()
      file(MAKE_DIRECTORY ${command}/${arch})
      file(COPY ${bin}/${file} DESTINATION ${command}/${arch})
      execute_process(COMMAND bash ${sign} ${command}/${arch}/${file} RESULT_VARIABLE signed ERROR_VARIABLE problem)
      if(NOT signed EQUAL 0)
        fail("${problem}")
      endif()
    endforeach()
    list(APPEND command_options -D${ARCH}_COMMAND_DLL=${command}/${arch}/sufima_command.dll
                                -D${ARCH}_PACKAGE_PROGRAM=${command}/${arch}/sufima_package.exe
                                -D${ARCH}_PACKAGE=${stage}/${top}-${arch}.msix)
  endforeach()
  execute_process(COMMAND ${PYTHON3} ${SOURCE_DIR}/tools/make_package.py --logos
                          ${SOURCE_DIR}/resources/icons/extension.txt ${command}/assets
                  RESULT_VARIABLE drawn ERROR_VARIABLE log)
  if(NOT drawn EQUAL 0)
    fail("make_package.py --logos failed:\n${log}")
  endif()
  # It stands as it is in an NSIS string in double quotes; explorer_command.nsh quotes it for PowerShell.
  string(REPLACE "$" "$$" quoted "${publisher}")
  string(REPLACE "\"" "$\\\"" quoted "${quoted}")
  list(APPEND command_options -DCOMMAND_ASSETS=${command}/assets "-DPACKAGE_PUBLISHER=${quoted}")
  foreach(arch x64 arm64)
    set(msix ${stage}/${top}-${arch}.msix)
    execute_process(COMMAND ${PYTHON3} ${SOURCE_DIR}/tools/make_package.py --arch ${arch} --version ${VERSION}
                            --publisher ${publisher} --out ${msix}
                    RESULT_VARIABLE made ERROR_VARIABLE log)
    if(NOT made EQUAL 0)
      fail("make_package.py failed:\n${log}")
    endif()
    execute_process(COMMAND bash ${sign} ${msix} RESULT_VARIABLE signed ERROR_VARIABLE problem)
    if(NOT signed EQUAL 0)
      fail("${problem}")
    endif()
  endforeach()
endif()

# sufima.nsi signs the uninstaller and the setup program through the same script (!uninstfinalize, !finalize).
# It is told the size of each signed DLL and of the texts, for the space that the folder page asks for,
# and the maker's home page that the About dialog links to.
set(test_build "")
if(TEST_BUILD)
  set(test_build -DSUFIMA_TEST_BUILD)
endif()
set(sizes "")
foreach(arch x64 x86 arm64)
  file(SIZE ${stage}/${top}/${arch}/sufima.dll bytes)
  string(TOUPPER ${arch} name)
  list(APPEND sizes -D${name}_DLL_BYTES=${bytes})
endforeach()
file(SIZE ${art}/readme.txt readme_bytes)
file(SIZE ${art}/license.txt license_bytes)
math(EXPR texts_bytes "${readme_bytes} + ${license_bytes}")
file(STRINGS ${SOURCE_DIR}/resources/sufima.rc homepage REGEX "^[ \t]*IDS_HOMEPAGE[ \t]+\"")
string(REGEX REPLACE "^[ \t]*IDS_HOMEPAGE[ \t]+\"([^\"]*)\".*" "\\1" homepage "${homepage}")
if(NOT homepage MATCHES "^https://.*/$")
  fail("no IDS_HOMEPAGE address ending in / in resources/sufima.rc")
endif()
execute_process(COMMAND ${MAKENSIS} -INPUTCHARSET UTF8 -V2 -WX -DVERSION=${VERSION} ${test_build}
                        -DX64_DLL=${stage}/${top}/x64/sufima.dll -DX86_DLL=${stage}/${top}/x86/sufima.dll
                        -DARM64_DLL=${stage}/${top}/arm64/sufima.dll ${sizes} -DTEXTS_BYTES=${texts_bytes}
                        -DHOMEPAGE=${homepage}
                        -DART_DIR=${art} -DLICENSE_FILE=${art}/license.txt -DOUTFILE=${stage}/${setup_name}
                        ${command_options} ${SOURCE_DIR}/install/sufima.nsi
                RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT built EQUAL 0)
  fail("makensis failed:\n${log}")
endif()

if(NOT SETUP_ONLY)
  # For users: the Japanese readme and the license, not the developer's README.
  file(COPY ${SOURCE_DIR}/install/register.cmd ${SOURCE_DIR}/install/unregister.cmd ${art}/readme.txt
            ${art}/license.txt DESTINATION ${stage}/${top})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_name} --format=zip ${top} WORKING_DIRECTORY ${stage}
                  RESULT_VARIABLE zipped)
  if(NOT zipped EQUAL 0)
    fail("could not write ${zip_name}")
  endif()
  # The format that `sha256sum -c SHA256SUMS` reads.
  set(sums "")
  foreach(name ${setup_name} ${zip_name} ${packages})
    file(SHA256 ${stage}/${name} hash)
    string(APPEND sums "${hash}  ${name}\n")
  endforeach()
  file(WRITE ${stage}/SHA256SUMS "${sums}")
endif()

file(MAKE_DIRECTORY ${OUT_DIR})
foreach(name ${outputs})
  file(RENAME ${stage}/${name} ${OUT_DIR}/${name})
endforeach()
file(REMOVE_RECURSE ${stage})
foreach(name ${outputs})
  message(STATUS "${OUT_DIR}/${name}")
endforeach()
