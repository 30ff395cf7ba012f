#!/usr/bin/env bash
# Runs a command in which aarch64 Linux programs (the unpacked arm64 Wine) start through
# qemu-aarch64-static, leaving the machine's binfmt_misc as it was. Linux 6.7 and later give a user
# namespace a binfmt_misc of its own: the command runs in one, with qemu registered there alone, and
# the entry goes with the namespace however the run ends. Where that is refused, a root run adds an
# entry with a name of its own to the machine's list and removes it on every exit, signals included;
# a binfmt_misc it has to mount is mounted in a mount namespace of its own, so it cannot stay either.
# Usage: arm64-binfmt.sh QEMU COMMAND [ARGS...]
#        SUFIMA_BINFMT=host takes the second way on any kernel (the test of that way uses it).
set -euo pipefail
dir=/proc/sys/fs/binfmt_misc
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
private=(unshare --user --map-root-user --mount --propagation private)

register() {  # register NAME QEMU
  # An aarch64 ELF header; F opens qemu now, so the emulated programs need not see it in their root.
  local magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":$1:M::$magic:$mask:$2:F" > "$dir/register"
}

case ${1:-} in
  --in-namespace)
    qemu=$2
    shift 2
    mount -t binfmt_misc binfmt_misc "$dir"
    register sufima-qemu-aarch64 "$qemu"
    exec "$@"
    ;;
  --in-host-list)
    qemu=$2
    shift 2
    name=sufima-qemu-aarch64-$$-$RANDOM
    remove() { if [ -e "$dir/$name" ]; then echo -1 > "$dir/$name"; fi; }
    trap remove EXIT
    # The command gets a process group of its own, so that a signal to this script alone reaches it
    # too and the entry is removed as soon as the run is stopped, not when the command has finished.
    child=
    for signal in HUP:129 INT:130 TERM:143; do
      # shellcheck disable=SC2064
      trap "[ -z \"\$child\" ] || kill -${signal%:*} -- -\$child 2>/dev/null; exit ${signal#*:}" "${signal%:*}"
    done
    [ -e "$dir/register" ] || mount -t binfmt_misc binfmt_misc "$dir"
    register "$name" "$qemu"
    set -m
    "$@" &
    child=$!
    set +m
    status=0
    wait "$child" || status=$?
    exit $status
    ;;
  -*|'')
    echo "usage: $0 QEMU COMMAND [ARGS...]" >&2
    exit 2
    ;;
esac

qemu=$1
shift
if [ "${SUFIMA_BINFMT:-}" != host ] && "${private[@]}" mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null; then
  exec "${private[@]}" bash "$script" --in-namespace "$qemu" "$@"
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "The ARM64 run needs Linux 6.7 or later, where a user namespace has a binfmt_misc of its own," >&2
  echo "or root, to add an entry for qemu-aarch64-static to the machine's binfmt_misc for the run." >&2
  exit 1
fi
exec unshare --mount --propagation private bash "$script" --in-host-list "$qemu" "$@"
