#!/usr/bin/env bash
# Prepares the template Wine prefix that every test program gets a copy of: Japanese locale,
# no window-manager stalls, the proportional Japanese font. Made once; reused while its recipe holds.
# Usage: wine-template.sh DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
dir=$1
recipe="v1 managed=N font=IPAPGothic $wine64 $("$wine64" --version 2>/dev/null)"
if [ -f "$dir/.sufima-template" ] && [ "$(cat "$dir/.sufima-template")" = "$recipe" ]; then
  exit 0
fi
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
use_wine_prefix "$dir"
unset DISPLAY
echo "Preparing the Wine prefix $dir"
# Seen once, right after another Wine run had ended: the first start failed at once, a second worked.
# The second begins from an empty folder, so that nothing half made by the first stays in the template.
if ! "$wine64" wineboot -i >/dev/null 2>&1; then
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$dir"
  sleep 2
  "$wine64" wineboot -i >/dev/null 2>&1
fi
reg() { "$wine64" reg "$@" >/dev/null 2>&1; }
# Without a window manager Wine otherwise waits about 2 s whenever a window closes.
reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /t REG_SZ /d IPAPGothic /f
reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ ゴシック' /t REG_SZ /d IPAGothic /f
"$wineserver" -w
echo "$recipe" > "$dir/.sufima-template"
