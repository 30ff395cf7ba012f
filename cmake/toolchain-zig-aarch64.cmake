# Cross toolchain: Zig's clang for ARM64 Windows, with the mingw-w64 headers and libraries Zig carries,
# and Debian's llvm-14 for the resources and archives. scripts/lib/install-zig.sh unpacks Zig.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(SUFIMA_ZIG_DIR ${CMAKE_CURRENT_LIST_DIR}/../build/tools/zig-0.11.0)
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/c++)
set(CMAKE_AR /usr/bin/llvm-ar-14)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-14)
set(CMAKE_RC_COMPILER /usr/bin/llvm-windres-14)
# llvm-windres ignores the script's code page pragma: without the option it writes the Japanese texts
# as cp1252.
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 --codepage=65001 -I${SUFIMA_ZIG_DIR}/lib/libc/include/any-windows-any")
# libc++'s <cstring> clashes with strsafe.h's deprecation macros.
set(CMAKE_C_FLAGS_INIT -DSTRSAFE_NO_DEPRECATE)
set(CMAKE_CXX_FLAGS_INIT -DSTRSAFE_NO_DEPRECATE)
