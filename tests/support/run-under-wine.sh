#!/usr/bin/env bash
# Runs one Windows program under Wine: a throwaway copy of the template prefix, the Japanese
# ANSI code page, and an Xvfb display of its own, all removed afterwards.
# Usage: run-under-wine.sh LOADER PROGRAM [ARGS...]; SUFIMA_WINE_TEMPLATE names the template. PROGRAM is
# a Windows program of ours (it calls AnnounceStart) or a script.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
loader=$1
shift
template=${SUFIMA_WINE_TEMPLATE:?SUFIMA_WINE_TEMPLATE must name a prepared Wine prefix (scripts/test makes it)}
work=$(mktemp -d "${TMPDIR:-/tmp}/sufima-run.XXXXXX")
xvfb_pid=

cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The system folder is 1.3 GB that no test writes to: hard links make the copy instant. Wine
# replaces the registry files whole when it saves them, but they are small and copied anyway.
make_prefix() {
  mkdir -p "$work/prefix/drive_c"
  (cd "$template" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$work/prefix/" \;)
  (cd "$template/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$work/prefix/drive_c/" \;)
  cp -al "$template/drive_c/windows" "$work/prefix/drive_c/windows"
  # Profile files are rewritten in place, so they get copies of their own.
  for f in "$template"/drive_c/windows/*.ini; do [ -e "$f" ] && cp --remove-destination "$f" "$work/prefix/drive_c/windows/"; done
  [ -z "$linked_folder" ] || { mkdir "$work/prefix/drive_c/bin" && ln -s "$linked_folder"/* "$work/prefix/drive_c/bin/"; }
}

# Under qemu the Linux root that Wine's Z: drive shows is the unpacked arm64 tree, so a program outside
# it gets no DOS path (GetModuleFileName answers \\?\unix\...): it runs from links on the prefix's C:.
linked_folder=
if [ -n "${SUFIMA_WINE_ROOT:-}" ] && [[ $1 == *.exe ]]; then
  linked_folder=$(cd "$(dirname "$1")" && pwd)
  program=$work/prefix/drive_c/bin/$(basename "$1")
  shift
  set -- "$program" "$@"
fi
make_prefix

# Xvfb picks a free display itself and tells which through the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb failed:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
display=$(head -n1 "$work/display")

# The program's own watchdogs end a stuck dialog; this limit only guards against Wine itself hanging.
# Without the debugger a crash ends the program at once, as a failure, instead of at the limit.
use_wine_prefix "$work/prefix"
# Under qemu, Debian's arm64 Wine now and then deadlocks below the program: every thread waits on the
# server, which sits idle, so no timeout of the program's own fires. Such a run is stopped sooner and
# tried once more in a fresh prefix; a program that hangs twice fails.
limit=${SUFIMA_RUN_LIMIT:-840}
[ -z "${SUFIMA_WINE_ROOT:-}" ] || limit=${SUFIMA_RUN_LIMIT:-400}
run() {
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d" DISPLAY=":$display" SUFIMA_WORK_DIR="$work" \
    timeout --kill-after=10 "$limit" "$loader" "$@"
}
# A Windows program is one of ours, which announces its start: one that Wine did not start runs again,
# in a fresh prefix.
before_another_run() {
  "$wineserver" -k >/dev/null 2>&1
  rm -rf "$work/prefix"
  make_prefix
}
run_program() {
  if [[ $1 == *.exe ]]; then
    run_announced run "$@"
  else
    run "$@"
  fi
}
status=0
run_program "$@" || status=$?
if [ -n "${SUFIMA_WINE_ROOT:-}" ] && { [ $status -eq 124 ] || [ $status -eq 137 ]; }; then
  echo "The emulated Wine did not end the program within $limit s, once more in a fresh prefix: $*" >&2
  before_another_run
  status=0
  run_program "$@" || status=$?
fi
exit $status
