#!/usr/bin/env bash
# Installs the cross toolchains (mingw-w64; Zig and llvm-14 for ARM64), Wine (64 and 32 bit), Xvfb,
# the Japanese locale and fonts, NSIS and the signing tools. Idempotent: a second run checks and
# returns in a second.
set -euo pipefail

packages=(
  cmake make python3 git
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 wine32:i386
  xvfb xauth x11-utils imagemagick
  fonts-ipafont-gothic fonts-wine locales googletest
  zip unzip nsis osslsigncode openssl
  clang-format clang-tidy
  llvm-14
)
# npm fetches Zig; the machine's own Node.js may bring it already.
command -v npm >/dev/null || packages+=(npm)
repo=$(cd "$(dirname "$0")/../.." && pwd)
install_zig() { bash "$repo/scripts/lib/install-zig.sh" "$repo/build/tools"; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
have_locale() { locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; }

if [ ${#missing[@]} -eq 0 ] && have_locale; then
  install_zig
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]:-none}; ja_JP.UTF-8 locale: $(have_locale && echo present || echo missing)." >&2
  echo "Run as root:" >&2
  echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${packages[*]}" \
       "&& sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen && locale-gen" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! have_locale; then
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
install_zig
