#!/usr/bin/env bash
# Emulated runs side by side leave each other and the machine's binfmt_misc alone: in each way of
# scripts/lib/arm64-binfmt.sh (a user namespace of its own, the machine's list under a name of its
# own) one run starts ARM64 programs before and after another run has come and gone, and a run
# stopped by a signal takes its entry with it.
# Usage: arm64_binfmt_test.sh; SUFIMA_WINE_TEMPLATE names the arm64 Wine's template prefix.
set -euo pipefail
tools=$(cd "$(dirname "$0")/../.." && pwd)/build/tools
# Read by common.sh: the loader is the unpacked arm64 Wine's.
export SUFIMA_WINE_ROOT=$tools/arm64-root
source "$(dirname "$0")/../../scripts/lib/common.sh"
: "${SUFIMA_WINE_TEMPLATE:?SUFIMA_WINE_TEMPLATE must name the arm64 template prefix (scripts/test makes it)}"
dir=/proc/sys/fs/binfmt_misc
wrapper=(bash "$repo/scripts/lib/arm64-binfmt.sh" "$tools/qemu/usr/bin/qemu-aarch64-static")
program=$repo/build/mingw-arm64/bin/util_tests.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/sufima-binfmt-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The machine's list: every entry with what it holds, and whether binfmt_misc is mounted at all. When
# it is not, root reads the list through a mount of its own that the machine never sees.
show_list='for f in '$dir'/*; do [ "${f##*/}" = register ] || { echo "${f##*/}:"; cat "$f"; }; done'
host_list() {
  grep -c ' binfmt_misc ' /proc/self/mounts || true
  if [ -e "$dir/register" ]; then
    bash -c "$show_list"
  elif [ "$(id -u)" -eq 0 ]; then
    unshare --mount --propagation private bash -c "mount -t binfmt_misc binfmt_misc $dir && $show_list"
  else
    echo "(unreadable without root)"
  fi
}

# A run: one ARM64 test program, then (when told to) a wait until the other run has ended, and the
# program once more. A run that removed or replaced the other's entry makes that second start fail.
emulated() {  # emulated NAME WAIT_FOR|-
  local name=$1 wait_for=$2 status=0
  "${wrapper[@]}" bash -c '
    run() { bash "$1/tests/support/run-under-wine.sh" "$2" "$3" --gtest_brief=1 >>"$4.log" 2>&1; }
    run "$1" "$2" "$3" "$4" || { echo "first start failed" >>"$4.log"; exit 1; }
    if [ "$5" != - ]; then
      for _ in $(seq 600); do [ -e "$5.done" ] && break; sleep 0.5; done
      [ -e "$5.done" ] || { echo "the other run never ended" >>"$4.log"; exit 1; }
      run "$1" "$2" "$3" "$4" || { echo "start after the other run failed" >>"$4.log"; exit 1; }
    fi' - "$repo" "$wine64" "$program" "$work/$name" "$wait_for" || status=$?
  touch "$work/$name.done"
  return $status
}

before=$(host_list)
# The machine's list takes entries from root only.
ways=(namespace)
if [ "$(id -u)" -eq 0 ]; then
  ways+=(host)
else
  echo "not root: the way through the machine's list is left out"
fi

# The namespace way (the kernel's own choice) and the machine's list, both at once.
pids=()
for way in "${ways[@]}"; do
  (
    [ $way = host ] && export SUFIMA_BINFMT=host
    emulated "$way-long" "$work/$way-short" &
    long=$!
    emulated "$way-short" - || exit 1
    wait $long
  ) &
  pids+=($!)
done
for i in "${!ways[@]}"; do
  way=${ways[$i]}
  if ! wait "${pids[$i]}"; then
    fail "two emulated runs at once ($way way)"
    cat "$work/$way"-*.log >&2
  fi
done

# A run in the machine's list stopped by a signal, while its command is still running.
stop_run_in_host_list() {
  SUFIMA_BINFMT=host "${wrapper[@]}" bash -c 'echo $$ > "$1"; exec sleep 600' - "$work/sleep.pid" &
  stopped=$!
  for _ in $(seq 100); do
    [ -s "$work/sleep.pid" ] && break
    sleep 0.1
  done
  if [ "$(host_list)" = "$before" ]; then
    fail "the run in the machine's list added no entry"
  fi
  kill -TERM $stopped
  wait $stopped && fail "the stopped run ended 0"
  sleep_pid=$(cat "$work/sleep.pid" 2>/dev/null || echo none)
  for _ in $(seq 50); do
    [ -d "/proc/$sleep_pid" ] || break
    sleep 0.1
  done
  if [ -d "/proc/$sleep_pid" ]; then
    fail "the stopped run's command was left running"
    kill "$sleep_pid"
  fi
}
[ "$(id -u)" -ne 0 ] || stop_run_in_host_list

after=$(host_list)
if [ "$after" != "$before" ]; then
  fail "the machine's binfmt_misc list changed"
  diff <(echo "$before") <(echo "$after") >&2 || true
fi
[ $failed -eq 0 ] && echo "two emulated runs at once passed in each way tried; the machine's binfmt_misc list is as it was"
exit $failed
