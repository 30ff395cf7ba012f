#!/usr/bin/env bash
# Signs a built binary with the maker's code-signing certificate, or does nothing when none is set.
# SUFIMA_SIGN_PFX names a PKCS#12 file, SUFIMA_SIGN_PASSWORD holds its password (empty for none) and
# SUFIMA_SIGN_TIMESTAMP_URL, when set, an RFC 3161 timestamp server.
# Usage: install/sign.sh FILE          signs FILE in place (Authenticode, SHA-256)
#        install/sign.sh --check       checks the certificate and prints what the build will do, in one line
#        install/sign.sh --publisher   prints the certificate's subject as a package manifest's Publisher
# Exits with 1 and a message on stderr when the certificate cannot be used or signing fails.
set -euo pipefail

product=Sufima
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pfx=${SUFIMA_SIGN_PFX:-}
timestamp_url=${SUFIMA_SIGN_TIMESTAMP_URL:-}
work=

fail() {
  echo "Signing failed: $*" >&2
  exit 1
}
cleanup() { [ -z "$work" ] || rm -rf "$work"; }
trap cleanup EXIT

# The signature links to the page that the About dialog links to.
homepage() {
  sed -n 's/^[[:space:]]*IDS_HOMEPAGE[[:space:]]*"\([^"]*\)"[[:space:]]*$/\1/p' "$here/../resources/sufima.rc"
}

# openssl reads the password from the environment and osslsigncode from a pipe, so that it never
# appears on a command line. Older PKCS#12 files use ciphers that OpenSSL 3 keeps in its legacy provider.
read_pfx() {  # read_pfx OPENSSL_PKCS12_OPTIONS...
  openssl pkcs12 -in "$pfx" -passin env:SUFIMA_SIGN_PASSWORD "$@" 2>&1 ||
    openssl pkcs12 -legacy -in "$pfx" -passin env:SUFIMA_SIGN_PASSWORD "$@" 2>&1
}

# Reads OpenSSL's subject, one attribute a line with numeric types and RFC 4514 escapes, in the
# certificate's order, and prints it as Windows writes a certificate's subject, which a package's
# Publisher must equal: the most specific part first, Windows' keys where the manifest schema knows
# them, OID.<dotted> for the rest, ", " between parts, " + " within one, and a value that holds
# , + = " < > # ; (or a line break, or space at an end) in double quotes with " doubled.
windows_subject() {
  python3 -c '
import re, sys
KEYS = {"2.5.4.3": "CN", "2.5.4.7": "L", "2.5.4.10": "O", "2.5.4.11": "OU", "1.2.840.113549.1.9.1": "E",
        "2.5.4.6": "C", "2.5.4.8": "S", "2.5.4.9": "STREET", "2.5.4.12": "T", "2.5.4.42": "G", "2.5.4.43": "I",
        "2.5.4.4": "SN", "0.9.2342.19200300.100.1.25": "DC", "2.5.4.5": "SERIALNUMBER"}
def value(text):
    if text.startswith("#"):
        sys.exit("a value that is not a string")
    # OpenSSL writes a control character as \XX, any other escaped character after a backslash.
    text = re.sub(r"\\([0-9A-F]{2}|.)", lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 2 else m.group(1), text)
    if text == "" or text != text.strip() or re.search(r"[,+=\"<>#;\r\n]", text):
        return "\"" + text.replace("\"", "\"\"") + "\""
    return text
parts = []
for line in sys.stdin.read().splitlines()[1:]:
    attributes = []
    for attribute in re.split(r"(?<!\\) \+ ", line.strip()):
        oid, _, text = attribute.partition("=")
        attributes.append(KEYS.get(oid, "OID." + oid) + "=" + value(text))
    parts.append(" + ".join(attributes))
if not parts:
    sys.exit("no subject")
print(", ".join(reversed(parts)))
'
}

# Sets `subject` and `validity`, or fails saying why the certificate cannot sign.
check_certificate() {
  command -v openssl >/dev/null || fail "openssl not found: apt-get install openssl (scripts/lib/install-deps.sh installs it)"
  command -v osslsigncode >/dev/null ||
    fail "osslsigncode not found: apt-get install osslsigncode (scripts/lib/install-deps.sh installs it)"
  [ -f "$pfx" ] || fail "SUFIMA_SIGN_PFX names $pfx, which is not a file"
  [ -n "${SUFIMA_SIGN_PASSWORD+set}" ] ||
    fail "SUFIMA_SIGN_PASSWORD is not set (set it to an empty value for a PKCS#12 file without a password)"
  local output
  if ! output=$(read_pfx -nokeys -clcerts); then
    if grep -qi 'invalid password\|mac verify' <<<"$output"; then
      fail "wrong password for $pfx (SUFIMA_SIGN_PASSWORD)"
    fi
    fail "$pfx is not a readable PKCS#12 file: $(grep -m1 . <<<"$output" | sed 's/^[0-9A-F]*:error:[0-9A-F]*://')"
  fi
  certificate=$(sed -n '/-----BEGIN CERTIFICATE-----/,/-----END CERTIFICATE-----/p' <<<"$output")
  [ -n "$certificate" ] || fail "$pfx holds no certificate"
  [ "$(read_pfx -nocerts -nodes | grep -c 'BEGIN .*PRIVATE KEY-----')" -gt 0 ] || fail "$pfx holds no private key"
  subject=$(openssl x509 -noout -subject -nameopt oneline <<<"$certificate" | sed 's/^subject= *//')
  publisher=$(openssl x509 -noout -subject -nameopt esc_2253,esc_ctrl,utf8,dump_nostr,dump_unknown,dump_der,sep_multiline,oid \
    <<<"$certificate" | windows_subject) || fail "the subject of $subject cannot be written as a package's Publisher"
  local not_before not_after
  not_before=$(openssl x509 -noout -startdate <<<"$certificate" | sed 's/^notBefore=//')
  not_after=$(openssl x509 -noout -enddate <<<"$certificate" | sed 's/^notAfter=//')
  openssl x509 -noout -checkend 0 <<<"$certificate" >/dev/null || fail "the certificate of $subject expired on $not_after"
  [ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] ||
    fail "the certificate of $subject is not valid before $not_before"
  # Without the extension a certificate is good for any use; with it, Windows wants code signing listed.
  local usage
  usage=$(openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null || true)
  if grep -q 'Extended Key Usage' <<<"$usage" && ! grep -q 'Code Signing' <<<"$usage"; then
    fail "the certificate of $subject is not for code signing"
  fi
  validity="valid until $not_after"
}

sign_file() {  # sign_file FILE
  local file=$1 url
  [ -f "$file" ] || fail "$file does not exist"
  url=$(homepage)
  [ -n "$url" ] || fail "no IDS_HOMEPAGE string in resources/sufima.rc"
  # osslsigncode does not overwrite: sign into a folder of its own beside the file, then replace it.
  work=$(mktemp -d "$(dirname "$file")/.signing.XXXXXX")
  local options=(sign -pkcs12 "$pfx" -h sha256 -n "$product" -i "$url")
  [ -z "$timestamp_url" ] || options+=(-ts "$timestamp_url")
  local signed=0
  # osslsigncode cannot read an empty password from a file; an empty one reveals nothing.
  if [ -z "$SUFIMA_SIGN_PASSWORD" ]; then
    osslsigncode "${options[@]}" -pass "" -in "$file" -out "$work/signed" >"$work/log" 2>&1 || signed=$?
  else
    osslsigncode "${options[@]}" -readpass <(printf '%s' "$SUFIMA_SIGN_PASSWORD") -in "$file" -out "$work/signed" \
      >"$work/log" 2>&1 || signed=$?
  fi
  if [ $signed -ne 0 ] || [ ! -s "$work/signed" ]; then
    fail "osslsigncode could not sign $file:"$'\n'"$(cat "$work/log")"
  fi
  mv -f "$work/signed" "$file"
}

case ${1:-} in
  --check)
    if [ -z "$pfx" ]; then
      echo "Not signing: SUFIMA_SIGN_PFX is not set, so the downloads are unsigned and no package for Windows 11's first menu is made"
      exit 0
    fi
    check_certificate
    if [ -n "$timestamp_url" ]; then
      echo "Signing as $subject ($validity), timestamped by $timestamp_url"
    else
      echo "Signing as $subject ($validity), without a timestamp: the signatures lapse when the certificate does"
    fi
    ;;
  --publisher)
    [ -n "$pfx" ] || fail "SUFIMA_SIGN_PFX is not set: a package needs the certificate that signs it"
    check_certificate
    printf '%s\n' "$publisher"
    ;;
  "" | -*)
    echo "usage: install/sign.sh FILE | --check | --publisher" >&2
    exit 2
    ;;
  *)
    [ -z "$pfx" ] && exit 0
    check_certificate
    sign_file "$1"
    ;;
esac
