# Shared by the scripts: where things live, how Wine is run and the build of one architecture.
# shellcheck shell=bash
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine_template=${SUFIMA_WINE_TEMPLATE:-$repo/build/wine-template}
jobs=${SUFIMA_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian keeps the 64-bit loader off PATH.
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# SUFIMA_WINE_ROOT names an unpacked arm64 Wine (scripts/lib/install-arm64-wine.sh), run through qemu,
# which looks up the programs' libraries in that tree first.
if [ -n "${SUFIMA_WINE_ROOT:-}" ]; then
  wine64=$SUFIMA_WINE_ROOT/usr/lib/wine/wine64
  wineserver=$SUFIMA_WINE_ROOT/usr/lib/wine/wineserver
  export QEMU_LD_PREFIX=$SUFIMA_WINE_ROOT
fi

use_wine_prefix() {  # use_wine_prefix PREFIX: exports what every Wine run needs
  # Quiet, no Mono or Gecko install prompts, and the Japanese locale that makes the ANSI code page 932
  # (SUFIMA_WINE_LOCALE names another for the tests of another code page).
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=${SUFIMA_WINE_LOCALE:-ja_JP.UTF-8}
}

build_arch() {  # build_arch PRESET [TARGET...]: configure (once) and build, by default everything
  local preset=$1
  shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  if [ ! -f "$repo/build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" -S "$repo" >/dev/null
  fi
  # The parallel build hides its progress and interleaves its errors; when it fails, a serial build
  # of what is left stops at the first error and shows it on its own.
  cmake --build "$repo/build/$preset" "${targets[@]}" -j "$jobs" -- --no-print-directory >/dev/null ||
    cmake --build "$repo/build/$preset" "${targets[@]}" -j1
}

# Our programs announce that they have started (AnnounceStart) in the file that SUFIMA_STARTED_FILE names.
# Wine now and then fails to start a program: a run that failed without the announcement never ran, and
# only such a run is made again, three runs at most; one that the time limit ended (124, 137) never is.
# Before another run, before_another_run is called when the caller defines it.
run_announced() {  # run_announced COMMAND...: COMMAND starts one program of ours in $WINEPREFIX
  local name="sufima-started-$BASHPID" attempt status
  for attempt in 1 2 3; do
    rm -f "$WINEPREFIX/drive_c/windows/temp/$name"
    status=0
    SUFIMA_STARTED_FILE="C:\\windows\\temp\\$name" "$@" || status=$?
    if [ $status -eq 0 ] || [ $status -eq 124 ] || [ $status -eq 137 ] ||
      [ -e "$WINEPREFIX/drive_c/windows/temp/$name" ] || [ $attempt -eq 3 ]; then
      return $status
    fi
    echo "Wine did not start the program (exit code $status), once more: $*" >&2
    if declare -F before_another_run >/dev/null; then before_another_run; fi
  done
}
