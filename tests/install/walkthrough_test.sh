#!/usr/bin/env bash
# The trial host's walkthrough, end to end inside the test runner's prefix and display: the DLL
# registered with register.cmd /machine, the host's menu gets the handler's item and help text,
# and every picture is saved.
# Usage (through run-under-wine.sh): walkthrough_test.sh WINE_LOADER BIN_DIR SOURCE_DIR ARCH PEER_BIN_DIR
# (ARCH x64 or x86; PEER_BIN_DIR holds the other architecture's DLL, which register.cmd needs as well)
set -u
wine=$1 bin=$2 source=$3 arch=$4 peer=$5
work=${SUFIMA_WORK_DIR:?run through tests/support/run-under-wine.sh}
source "$source/scripts/lib/common.sh"
peer_arch=x86
[ "$arch" = x86 ] && peer_arch=x64
mkdir -p "$work/install/$arch" "$work/install/$peer_arch" "$work/shots"
cp "$source/install/register.cmd" "$source/install/unregister.cmd" "$work/install/"
cp "$bin/sufima.dll" "$work/install/$arch/"
cp "$peer/sufima.dll" "$work/install/$peer_arch/"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# start_program announces the start of cmd, which is Wine's own.
run_announced "$wine" "$bin/start_program.exe" cmd /c "$(winpath "$work/install")\\register.cmd" /machine >/dev/null || { echo "register.cmd /machine failed"; exit 1; }
run_announced "$wine" "$bin/try_host.exe" --walkthrough "$(winpath "$work/shots")" --demo 'C:\sample' >"$work/walk.log" 2>&1
status=$?
cat "$work/walk.log"
[ $status -eq 0 ] || { echo "the walkthrough ended with $status"; exit 1; }


failed=0
grep -q "the folder now holds.* README.txt" "$work/walk.log" || { echo "the in-place rename did not happen"; failed=1; }
for shot in menu change-one change-three options about renamed; do
  [ -s "$work/shots/$shot.bmp" ] || { echo "missing picture: $shot"; failed=1; }
done
grep -qF 'status bar says "選択されたファイルの拡張子を変更します。"' "$work/walk.log" || { echo "no help text in the status bar"; failed=1; }
exit $failed
