#!/usr/bin/env bash
# The signed downloads of the test run (dist_build signs them with a throwaway certificate): every
# binary and the first menu's packages carry a valid signature by that certificate with the product's
# name and home page, the packages name that certificate's subject as their publisher, the
# uninstaller that an install writes as well, the signed DLLs pass the static tests of both
# architectures, SHA256SUMS checks, and a timestamp server's stamp verifies. Then builds without a
# certificate, which are unsigned and succeed, and builds that must fail leaving none of their downloads.
# Usage (through run-under-wine.sh): signed_package_test.sh WINE_LOADER DIST_DIR SOURCE_DIR VERSION
#   BIN_DIR PEER_BIN_DIR PASSWORD ARM64_DLL (BIN_DIR the x64 build's, PEER_BIN_DIR the x86 build's)
set -u
wine=$1 dist=$2 source=$3 version=$4 bin=$5 peer=$6 password=$7 arm64_dll=$8
work=${SUFIMA_WORK_DIR:?run through tests/support/run-under-wine.sh}
source "$source/scripts/lib/common.sh"
certificate=$dist/certificate
setup=sufima-$version-setup.exe
zip=sufima-$version.zip
homepage=$(sed -n 's/^ *IDS_HOMEPAGE *"\([^"]*\)".*/\1/p' "$source/resources/sufima.rc")
failed=0
problem() {
  echo "FAILED: $*"
  failed=1
}
winpath() {
  local p=${1//\//\\}
  printf 'Z:%s' "$p"
}

expect_signed() {  # expect_signed FILE
  local report
  if ! report=$(osslsigncode verify -CAfile "$certificate/signer.pem" -in "$1" 2>&1); then
    problem "$1 has no valid signature by the test certificate"
    echo "$report"
    return
  fi
  grep -q 'Subject: /CN=Sufima test signer' <<<"$report" || problem "$1: not signed by the test certificate"
  grep -q '^Message digest algorithm *: SHA256' <<<"$report" || problem "$1: the digest is not SHA-256"
  grep -qx '[[:space:]]*Text description: Sufima' <<<"$report" || problem "$1: the description does not name Sufima"
  grep -qxF "	URL description: $homepage" <<<"$report" || problem "$1: the description does not link to $homepage"
}

expect_unsigned() {  # expect_unsigned FILE
  osslsigncode verify -in "$1" 2>&1 | grep -q 'No signature found' || problem "$1 is signed"
}

# expect_sums DIR: DIR/SHA256SUMS checks, and each line is as sha256sum writes it (the hash, a space, a
# space or "*", the name), which `shasum -a 256 -c` needs too.
expect_sums() {
  (cd "$1" && sha256sum -c --strict SHA256SUMS >/dev/null) || problem "$1/SHA256SUMS does not check"
  grep -vqE '^[0-9a-f]{64} [ *][^ *]' "$1/SHA256SUMS" && problem "$1/SHA256SUMS has a line that is not hash, two characters, name:
$(cat "$1/SHA256SUMS")"
}

# Every osslsigncode call from here on goes through a wrapper that notes its arguments; it fails the
# signing of a file named as SUFIMA_TEST_UNSIGNABLE says, as a signer whose key cannot be reached would.
signer=$(command -v osslsigncode)
mkdir -p "$work/bin"
cat >"$work/bin/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\\n' "\$*" >>"$work/signer-calls"
previous=
for argument in "\$@"; do
  if [ "\$previous" = -in ] && [ -n "\${SUFIMA_TEST_UNSIGNABLE:-}" ] && [ "\$(basename "\$argument")" = "\$SUFIMA_TEST_UNSIGNABLE" ]; then
    echo "cannot reach the signing key" >&2
    exit 1
  fi
  previous=\$argument
done
exec "$signer" "\$@"
EOF
chmod +x "$work/bin/osslsigncode"
export PATH=$work/bin:$PATH

# The downloads and the three DLLs as the archive holds them.
echo "== signed downloads"
expect_signed "$dist/$setup"
for arch in x64 x86 arm64; do
  expect_signed "$dist/unpacked/sufima-$version/$arch/sufima.dll"
done
expect_sums "$dist"
listed=$(printf '%s\n' "$setup" "$zip" "sufima-$version-x64.msix" "sufima-$version-arm64.msix" | sort | tr '\n' ' ')
[ "$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')" = "$listed" ] ||
  problem "SHA256SUMS lists $(awk '{print $2}' "$dist/SHA256SUMS" | tr '\n' ' ')instead of the packages, the setup program and the archive"

# The sparse packages of the first menu: signed as the rest, their Publisher the certificate's subject.
echo "== packages of the first menu"
for arch in x64 arm64; do
  expect_signed "$dist/sufima-$version-$arch.msix"
  python3 "$source/tests/install/sparse_package_check.py" "$dist/sufima-$version-$arch.msix" "$arch" "$version" \
    "CN=Sufima test signer" "$source" || problem "the $arch package is not as the platform reads it"
done
python3 "$source/tests/install/sparse_package_check.py" --packer "$source" || problem "the packer's block map is wrong"

# The uninstaller is written at install time from what the setup program carries.
echo "== installed files"
# start_program announces the start of the setup program, which has no way of its own.
run_announced "$wine" "$bin/start_program.exe" "$(winpath "$dist/$setup")" /S '/D=C:\SignedTest'
status=$?
installed=$WINEPREFIX/drive_c/SignedTest
if [ $status -ne 0 ]; then
  problem "the setup program ended with $status"
else
  expect_signed "$installed/uninstall.exe"
  for arch in x64 x86; do
    expect_signed "$installed/$version/$arch/sufima.dll"
  done
fi

# What the package names, as the test build installs it where the package fits (Windows 11 faked, no
# PowerShell here, so the registration fails and the files stay): signed in the version's package folder,
# the package beside it, and the application's program ending at once and doing nothing.
echo "== the package's folder"
for machine in 34404:x64 43620:arm64; do
  code=${machine%%:*} arch=${machine#*:}
  target="C:\\SignedCommand-$arch"
  SUFIMA_TEST_WINDOWS_BUILD=22000 SUFIMA_TEST_NATIVE_MACHINE=$code \
    run_announced "$wine" "$bin/start_program.exe" "$(winpath "$dist/machine-test/$setup")" /S "/D=$target"
  status=$?
  package_folder=$WINEPREFIX/drive_c/SignedCommand-$arch/$version/package
  if [ $status -ne 0 ]; then
    problem "the test build ended with $status on $arch"
    continue
  fi
  for file in sufima_command.dll sufima_package.exe; do
    expect_signed "$package_folder/$file"
  done
  [ -f "$package_folder/../sufima-command.msix" ] || problem "no package beside the $arch package folder"
  # Before the next install moves the install to its own folder.
  if [ "$arch" = x64 ]; then
    timeout 60 "$wine" "$package_folder/sufima_package.exe" some arguments
    status=$?
    [ $status -eq 0 ] || problem "the package's program ended with $status"
  fi
done

# The static tests load sufima.dll from beside them: give them the signed one.
echo "== static tests on the signed DLLs"
for arch in x64 x86; do
  from=$bin
  [ "$arch" = x86 ] && from=$peer
  mkdir -p "$work/static-$arch"
  cp "$from/server_tests.exe" "$from/resource_tests.exe" "$dist/unpacked/sufima-$version/$arch/sufima.dll" \
    "$work/static-$arch/"
  for run in "server_tests.exe --gtest_filter=ModuleTables.*" "resource_tests.exe"; do
    read -r program filter <<<"$run"
    # shellcheck disable=SC2086 # the filter is one word or none
    if ! run_announced "$wine" "$work/static-$arch/$program" $filter --gtest_color=no >"$work/static.log" 2>&1; then
      problem "$arch $program fails on the signed DLL"
      cat "$work/static.log"
    fi
  done
done

# The timestamp server's URL reaches osslsigncode: the signature carries a timestamp that verifies.
echo "== timestamped signature"
python3 "$source/tests/install/timestamp_server.py" "$work/tsa" >"$work/tsa.port" 2>"$work/tsa.log" &
tsa_pid=$!
for _ in $(seq 100); do
  [ -s "$work/tsa.port" ] && break
  sleep 0.1
done
stamped=$work/timestamped.dll
cp "$bin/sufima.dll" "$stamped"
stamping=(SUFIMA_SIGN_PFX="$certificate/signer.pfx" SUFIMA_SIGN_PASSWORD="$password"
          SUFIMA_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$work/tsa.port")/")
env "${stamping[@]}" bash "$source/install/sign.sh" --check | grep -q 'timestamped by http://127.0.0.1' ||
  problem "the check does not name the timestamp server"
if ! env "${stamping[@]}" bash "$source/install/sign.sh" "$stamped"; then
  problem "signing with a timestamp failed"
  cat "$work/tsa.log"
elif ! report=$(osslsigncode verify -CAfile "$certificate/signer.pem" -TSA-CAfile "$work/tsa/tsa.pem" -in "$stamped" 2>&1) ||
  ! grep -q 'Timestamp Server Signature verification: ok' <<<"$report"; then
  problem "the timestamped signature does not verify"
  echo "$report"
fi
kill "$tsa_pid"
wait "$tsa_pid" 2>/dev/null

# make_dist_into DIR [VARIABLE=VALUE...]: the dist build into DIR with only the given signing variables.
make_dist_into() {
  local out=$1
  shift
  env -u SUFIMA_SIGN_PFX -u SUFIMA_SIGN_PASSWORD -u SUFIMA_SIGN_TIMESTAMP_URL "$@" \
    cmake -DSOURCE_DIR="$source" -DVERSION="$version" -DX64_DLL="$bin/sufima.dll" -DX86_DLL="$peer/sufima.dll" \
    -DARM64_DLL="$arm64_dll" -DOUT_DIR="$out" -P "$source/install/make_dist.cmake" >"$out.log" 2>&1
}

echo "== without a certificate"
unsigned=$work/unsigned
if ! make_dist_into "$unsigned"; then
  problem "the build without a certificate failed"
  cat "$unsigned.log"
else
  sed -n 's/^-- //p' "$unsigned.log"
  said=$(grep -vF -- "-- $unsigned/" "$unsigned.log")
  [[ $said == "-- Not signing"* && $said != *$'\n'* ]] ||
    problem "the build without a certificate does not say so in one line: $said"
  expect_unsigned "$unsigned/$setup"
  [ -z "$(cd "$unsigned" && ls -- *.msix 2>/dev/null)" ] || problem "the build without a certificate made a package"
  mkdir -p "$work/unpacked-unsigned"
  (cd "$work/unpacked-unsigned" && unzip -q "$unsigned/$zip")
  for arch in x64 x86 arm64; do
    expect_unsigned "$work/unpacked-unsigned/sufima-$version/$arch/sufima.dll"
  done
  expect_sums "$unsigned"
fi

# Each failing build starts where an earlier build left its downloads, and must leave none of them.
echo "== failing builds"
pass="SUFIMA_SIGN_PASSWORD=$password"
cases=(
  "wrong password|wrong password|SUFIMA_SIGN_PFX=$certificate/signer.pfx|SUFIMA_SIGN_PASSWORD=wrong"
  "expired certificate|expired on|SUFIMA_SIGN_PFX=$certificate/expired.pfx|$pass"
  "missing certificate|which is not a file|SUFIMA_SIGN_PFX=$certificate/absent.pfx|$pass"
  "signing fails|could not sign|SUFIMA_SIGN_PFX=$certificate/signer.pfx|$pass|SUFIMA_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/"
  "only the DLLs cannot be signed|could not sign|SUFIMA_SIGN_PFX=$certificate/signer.pfx|$pass|SUFIMA_TEST_UNSIGNABLE=sufima.dll"
)
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$case"
  name=${fields[0]} message=${fields[1]}
  out=$work/failing-$((n += 1))
  mkdir -p "$out"
  cp "$unsigned/$setup" "$unsigned/$zip" "$unsigned/SHA256SUMS" "$out/" 2>/dev/null
  if make_dist_into "$out" "${fields[@]:2}"; then
    problem "$name: the build succeeded"
    continue
  fi
  grep -m1 'Signing failed' "$out.log" | sed "s/^/$name: /"
  grep -qF "$message" "$out.log" || { problem "$name: the build does not say \"$message\""; cat "$out.log"; }
  grep -qF "$password" "$out.log" && problem "$name: the log shows the password"
  left=$(cd "$out" && ls -A)
  [ -z "$left" ] || problem "$name: the build left $left"
  [ ! -e "$out.staging" ] || problem "$name: the build left its staging folder"
done

# The password reaches osslsigncode through a pipe, never among the arguments that any process can read.
echo "== the signer's arguments"
grep -q '^sign ' "$work/signer-calls" || problem "osslsigncode was never asked to sign"
grep -qF -- "$password" "$work/signer-calls" && problem "the password was on osslsigncode's command line"
exit $failed
