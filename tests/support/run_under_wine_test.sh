#!/usr/bin/env bash
# The runner against a stand-in loader that fails to start the program as Wine now and then does: such a
# start is run again, and a program that started and failed is a result, run once.
# Under the emulated Wine a run that hangs below the program is stopped and tried once more, and only there.
# Usage: run_under_wine_test.sh WINE_LOADER TEST_PROGRAM START_PROGRAM (a test program, which announces its
# start, and start_program, which announces it for a program that cannot)
set -u
wine=$1 program=$2 starter=$3
runner=$(dirname "${BASH_SOURCE[0]}")/run-under-wine.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/sufima-runner-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# The stand-in counts its calls; by its mode it ends the odd ones at once, as a start that failed before
# the program ran, or ends them all so, or runs the program and then reports it as failed.
cat >"$work/loader" <<STANDIN
#!/usr/bin/env bash
calls=\$((\$(cat "$work/calls") + 1))
echo \$calls >"$work/calls"
case \$STANDIN_MODE in
  odd) [ \$((calls % 2)) -eq 1 ] && exit 1 ;;
  never) exit 1 ;;
  fails) "$wine" "\$@" >/dev/null; exit 3 ;;
  hangs) sleep 60 ;;
  hangs-once) [ \$calls -eq 1 ] && sleep 60 ;;
esac
exec "$wine" "\$@"
STANDIN
chmod +x "$work/loader"

# A case's run against what it expects: $name, $status, $expected_status, $expected_calls.
expect_run() {
  local calls
  calls=$(cat "$work/calls")
  if [ "$status" != "$expected_status" ] || [ "$calls" != "$expected_calls" ]; then
    echo "FAILED: $name: exit code $status after $calls starts, expected $expected_status after $expected_calls"
    cat "$work/output"
    failed=1
  fi
}

tests="$program --gtest_filter=PathParts.*"
cases=(
  "the odd start fails|odd|0|2|$tests"
  "the program starts and fails|fails|3|1|$tests"
  "no start works|never|1|3|$tests"
  "a program started for the script fails after the odd start failed|odd|3|2|$starter cmd /c exit 3"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name mode expected_status expected_calls command <<<"$case"
  echo 0 >"$work/calls"
  status=0
  # shellcheck disable=SC2086 # the command is words without spaces of their own
  STANDIN_MODE=$mode bash "$runner" "$work/loader" $command >"$work/output" 2>&1 || status=$?
  expect_run
done
# The emulated run's own tree only lends its server here, a stand-in that stops nothing.
mkdir -p "$work/root/usr/lib/wine"
printf '#!/bin/sh\n' >"$work/root/usr/lib/wine/wineserver"
chmod +x "$work/root/usr/lib/wine/wineserver"
hangs=(
  "a native run that hangs is stopped once||hangs|124|1"
  "an emulated run that hangs once is tried again|$work/root|hangs-once|0|2"
  "an emulated run that hangs twice fails|$work/root|hangs|124|2"
)
for case in "${hangs[@]}"; do
  IFS='|' read -r name root mode expected_status expected_calls <<<"$case"
  echo 0 >"$work/calls"
  status=0
  STANDIN_MODE=$mode SUFIMA_WINE_ROOT=$root SUFIMA_RUN_LIMIT=2 bash "$runner" "$work/loader" /bin/true \
    >"$work/output" 2>&1 || status=$?
  expect_run
done
exit $failed
