# Shared by the scripts: where things live and the build of one architecture.
# shellcheck shell=bash
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine_template=${SUFIMA_WINE_TEMPLATE:-$repo/build/wine-template}
jobs=${SUFIMA_JOBS:-$(nproc 2>/dev/null || echo 2)}

build_arch() {  # build_arch PRESET: configure (once) and build
  local preset=$1
  if [ ! -f "$repo/build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" -S "$repo" >/dev/null
  fi
  cmake --build "$repo/build/$preset" -j "$jobs" -- --no-print-directory >/dev/null || cmake --build "$repo/build/$preset" -j1
}
