#!/usr/bin/env bash
# Unpacks what runs ARM64 test programs on this machine into a folder of the build: Debian's
# qemu-user-static and Debian's arm64 Wine with its arm64 libraries. Nothing is installed: an
# installed arm64 Wine would replace the machine's amd64 one. Idempotent.
# Usage: install-arm64-wine.sh TOOLS_DIR
set -euo pipefail
tools=$(mkdir -p "$1" && cd "$1" && pwd)
root=$tools/arm64-root
qemu_dir=$tools/qemu
recipe="v1 wine wine64 libwine + qemu-user-static"
if [ -f "$tools/.arm64-wine" ] && [ "$(cat "$tools/.arm64-wine")" = "$recipe" ] &&
   [ -x "$qemu_dir/usr/bin/qemu-aarch64-static" ] && [ -x "$root/usr/lib/wine/wine64" ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "The ARM64 run needs root once, to fetch qemu-user-static and the arm64 Wine into $tools." >&2
  exit 1
fi
rm -rf "$root" "$qemu_dir" "$tools/apt-arm64"
mkdir -p "$root" "$qemu_dir" "$tools/apt-arm64"

# A private apt state that knows only arm64 and has nothing installed, so that the download brings
# every arm64 dependency and the machine's own state is neither read nor written.
apt=$tools/apt-arm64
mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial"
: > "$apt/status"
cat > "$apt/apt.conf" <<CONF
APT::Architecture "arm64";
APT::Architectures { "arm64"; };
APT::Install-Recommends "false";
Dir::State "$apt/state";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache";
Debug::NoLocking "true";
CONF
export APT_CONFIG=$apt/apt.conf
echo "Fetching Debian's arm64 Wine"
apt-get update -qq >/dev/null
apt-get install -y -qq --download-only wine wine64 libwine >/dev/null
for deb in "$apt"/cache/archives/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
# The tree's wineserver is a script that would start the machine's amd64 server.
ln -sf wineserver64 "$root/usr/lib/wine/wineserver"

# qemu-user-static for this machine's architecture, from the machine's own apt state.
unset APT_CONFIG
(cd "$apt" && { apt-get download -qq qemu-user-static 2>/dev/null || { apt-get update -qq && apt-get download -qq qemu-user-static; }; })
dpkg-deb -x "$apt"/qemu-user-static_*.deb "$qemu_dir"
find "$qemu_dir" -type f ! -name qemu-aarch64-static -delete
rm -rf "$apt"
echo "$recipe" > "$tools/.arm64-wine"
