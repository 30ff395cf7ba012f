#!/usr/bin/env bash
# Adds or removes this project's binfmt_misc entry that runs aarch64 Linux programs (the unpacked arm64
# Wine) through qemu-aarch64-static. Only the entry of that name is touched; the x86 Wine of other
# runs needs none. Usage: arm64-binfmt.sh add QEMU | arm64-binfmt.sh remove
set -euo pipefail
dir=/proc/sys/fs/binfmt_misc
name=sufima-qemu-aarch64
case $1 in
  add)
    qemu=$2
    [ -e "$dir/register" ] || mount -t binfmt_misc binfmt_misc "$dir"
    [ -e "$dir/$name" ] && echo -1 > "$dir/$name"
    # An aarch64 ELF header; F opens qemu now, so the emulated programs need not see it in their root.
    magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":$name:M::$magic:$mask:$qemu:F" > "$dir/register"
    ;;
  remove)
    if [ -e "$dir/$name" ]; then echo -1 > "$dir/$name"; fi
    ;;
  *)
    echo "usage: $0 add QEMU | remove" >&2
    exit 2
    ;;
esac
