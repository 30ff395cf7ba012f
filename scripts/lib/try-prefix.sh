# The persistent Wine prefix of scripts/try: the test template's settings, the shell's file names
# with their extensions, proportional menu and list fonts, and sufima.dll registered for the machine.
# shellcheck shell=bash

prepare_try_prefix() {  # prepare_try_prefix PREFIX DLL64 DLL32
  local prefix=$1 dll64=$2 dll32=$3
  bash "$repo/scripts/lib/wine-template.sh" "$prefix"
  local recipe="try v2"
  if [ "$(cat "$prefix/.sufima-try" 2>/dev/null)" != "$recipe" ]; then
    (
      use_wine_prefix "$prefix"
      unset DISPLAY
      # An extension changer is hard to follow when the view hides extensions.
      "$wine64" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced' /v HideFileExt /t REG_DWORD /d 0 /f
      # Menus and lists use "MS Shell Dlg", which Wine's Japanese setup maps to a face it lacks.
      "$wine64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /t REG_SZ /d IPAPGothic /f
      "$wineserver" -w
    ) >/dev/null 2>&1
    # The caption buttons are glyphs of Wine's Marlett font, which Wine reads from the prefix's fonts.
    cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
    echo "$recipe" > "$prefix/.sufima-try"
  fi
  # Laid out as the ZIP unpacks; Wine's COM reads HKLM only, so the class is registered for the machine.
  local install=$prefix/drive_c/sufima-try
  rm -f "$install/sufima.dll"
  mkdir -p "$install/x64" "$install/x86"
  cp "$dll64" "$install/x64/"
  cp "$dll32" "$install/x86/"
  cp "$repo/install/register.cmd" "$repo/install/unregister.cmd" "$install/"
  local output status=0
  output=$(
    use_wine_prefix "$prefix"
    unset DISPLAY
    "$wine64" cmd /c 'C:\sufima-try\register.cmd' /allusers 2>&1
    status=$?
    "$wineserver" -w
    exit $status
  ) || status=$?
  output=$(printf '%s\n' "$output" | iconv -f cp932 -t utf-8 -c | tr -d '\r')
  if [ $status -ne 0 ]; then
    echo "scripts/try: register.cmd /allusers failed in $prefix (exit code $status):" >&2
    printf '%s\n' "$output" >&2
    return 1
  fi
  printf '%s\n' "$output" | sed -n 1p
}

windows_path() {  # windows_path PATH: the path as Wine's Z: drive shows it
  local full
  full=$(realpath -m -- "$1")
  printf 'Z:%s' "${full//\//\\}"
}
