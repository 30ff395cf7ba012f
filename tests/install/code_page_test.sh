#!/usr/bin/env bash
# register.cmd where Wine's ANSI code page is 1252 (LC_ALL=C.UTF-8, which Wine also writes into
# Nls\CodePage's ACP, the value the script reads): it says so and, with no answer, registers nothing
# (exit code 3); answered y, it registers.
# Usage (through run-under-wine.sh): code_page_test.sh WINE_LOADER BIN_DIR SOURCE_DIR ARCH PEER_BIN_DIR
set -u
wine=$1 bin=$2 source=$3 arch=$4 peer=$5
work=${SUFIMA_WORK_DIR:?run through tests/support/run-under-wine.sh}
source "$source/scripts/lib/common.sh"
peer_arch=x86
[ "$arch" = x86 ] && peer_arch=x64
mkdir -p "$work/install/$arch" "$work/install/$peer_arch"
cp "$source/install/register.cmd" "$source/install/unregister.cmd" "$work/install/"
cp "$bin/sufima.dll" "$work/install/$arch/"
cp "$peer/sufima.dll" "$work/install/$peer_arch/"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
script="$(winpath "$work/install")\\register.cmd"
class='HKCU\Software\Classes\CLSID\{91C53C54-8B0C-4B9A-830E-47CF65F88748}'
failed=0

LC_ALL=C.UTF-8 "$wine" reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage' /v ACP >"$work/acp.log" 2>&1
grep -q 'ACP.*1252' "$work/acp.log" || { echo "Nls\\CodePage's ACP under C.UTF-8:"; cat "$work/acp.log"; failed=1; }

LC_ALL=C.UTF-8 run_announced "$wine" "$bin/start_program.exe" cmd /c "$script" </dev/null >"$work/none.log" 2>&1
status=$?
[ $status -eq 3 ] || { echo "no answer: exit code $status, not 3"; failed=1; }
grep -q 'uses code page 1252 for programs that are not Unicode' "$work/none.log" || { echo "the code page is not named"; failed=1; }
grep -q 'Register anyway? (Y/N)' "$work/none.log" || { echo "not asked"; failed=1; }
"$wine" reg query "$class" >/dev/null 2>&1 && { echo "registered without an answer"; failed=1; }

printf 'y\r\n' | LC_ALL=C.UTF-8 run_announced "$wine" "$bin/start_program.exe" cmd /c "$script" >"$work/yes.log" 2>&1
status=${PIPESTATUS[1]}
[ $status -eq 0 ] || { echo "answered y: exit code $status, not 0"; failed=1; }
"$wine" reg query "$class\\InprocServer32" >/dev/null 2>&1 || { echo "answered y, not registered"; failed=1; }
"$wine" cmd /c "$(winpath "$work/install")\\unregister.cmd" >/dev/null 2>&1

if [ $failed -ne 0 ]; then
  for log in none yes; do echo "--- $log"; iconv -f cp437 -t utf-8 -c "$work/$log.log"; done
  exit 1
fi
echo "register.cmd under code page 1252: told, asked, no answer registers nothing, y registers"
