#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the module's sources (src/), on the x86_64
# cross build's compile database; any finding fails. Usage: run-clang-tidy.sh [FILE...]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build=$repo/build/tidy-x64
# The DLL's code alone; response files off so that clang-tidy sees the include paths.
cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSUFIMA_BUILD_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_CXX_USE_RESPONSE_FILE_FOR_INCLUDES=OFF >/dev/null
# clang finds the mingw-w64 C headers by itself, but not GCC's C++ library headers.
cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | sort -V | tail -n 1)
if [ $# -eq 0 ]; then
  mapfile -t files < <(cd "$repo" && git ls-files -- 'src/*.cpp')
  set -- "${files[@]}"
fi
cd "$repo"
printf '%s\n' "$@" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
  --extra-arg=--target=x86_64-w64-mingw32 --extra-arg="-isystem$cxx" \
  --extra-arg="-isystem$cxx/x86_64-w64-mingw32" 2>/dev/null
echo "clang-tidy: $# files of src/ without findings"
