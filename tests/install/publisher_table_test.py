#!/usr/bin/env python3
"""The package's Publisher for certificate subjects as real code-signing certificates have them: install/sign.sh
--publisher writes each as Windows writes the signer's subject (most specific part first, Windows' keys, OID.<dotted>
for the others, values with , + = " < > # ; in double quotes), each passes the manifest schema's Publisher pattern,
and tools/make_package.py puts it into a manifest that is XML and gives it back unchanged.
Usage: publisher_table_test.py SOURCE_DIR"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# The pattern of the foundation schema's DistinguishedNameType, which the Identity's Publisher takes; XML Schema
# patterns match the whole value.
KEY = r"(CN|L|O|OU|E|C|S|STREET|T|G|I|SN|DC|SERIALNUMBER|(OID\.(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))+))"
PART = KEY + r'=(([^,+="<>#;])+|".*")'
PUBLISHER_PATTERN = re.compile(PART + "(, " + PART + ")*")
FOUNDATION = "{http://schemas.microsoft.com/appx/manifest/foundation/windows10}"

ROWS = [
    ("one common name", "/CN=Sufima test signer", "CN=Sufima test signer"),
    ("organisation with state and a comma", "/C=JP/ST=Tokyo/L=Chiyoda-ku/O=Pimoku, Inc./CN=Pimoku, Inc.",
     'CN="Pimoku, Inc.", O="Pimoku, Inc.", L=Chiyoda-ku, S=Tokyo, C=JP'),
    ("with an e-mail address", "/C=JP/O=Pimoku/OU=Tools/CN=Pimoku/emailAddress=dev@example.jp",
     "E=dev@example.jp, CN=Pimoku, OU=Tools, O=Pimoku, C=JP"),
    ("extended validation",
     "/jurisdictionC=JP/businessCategory=Private Organization/serialNumber=0100-01-123456/C=JP/ST=Tokyo"
     "/L=Chiyoda-ku/street=1-1 Marunouchi/O=Pimoku K.K./CN=Pimoku K.K.",
     "CN=Pimoku K.K., O=Pimoku K.K., STREET=1-1 Marunouchi, L=Chiyoda-ku, S=Tokyo, C=JP, SERIALNUMBER=0100-01-123456, "
     "OID.2.5.4.15=Private Organization, OID.1.3.6.1.4.1.311.60.2.1.3=JP"),
    ("what XML and PowerShell quote", "/C=US/O=Smith & Sons \"Ltd\"/CN=O'Brien <dev>; #1",
     "CN=\"O'Brien <dev>; #1\", O=\"Smith & Sons \"\"Ltd\"\"\", C=US"),
    ("Japanese", "/C=JP/O=株式会社ピモク/CN=ピモク", "CN=ピモク, O=株式会社ピモク, C=JP"),
]


def publisher(source, work, subject):
    key, cert, pfx = (os.path.join(work, name) for name in ("key.pem", "cert.pem", "cert.pfx"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                    "2", "-utf8", "-subj", subject, "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx, "-passout", "pass:"],
                   check=True, capture_output=True)
    env = dict(os.environ, SUFIMA_SIGN_PFX=pfx, SUFIMA_SIGN_PASSWORD="")
    run = subprocess.run(["bash", os.path.join(source, "install", "sign.sh"), "--publisher"], env=env,
                         capture_output=True, text=True)
    return run.stdout.rstrip("\n") if run.returncode == 0 else f"<sign.sh failed: {run.stderr.strip()}>"


def manifest_publisher(source, work, value):
    out = os.path.join(work, "package.msix")
    subprocess.run([sys.executable, os.path.join(source, "tools", "make_package.py"), "--arch", "x64", "--version",
                    "1.0.0.0", "--publisher", value, "--out", out], check=True, capture_output=True)
    import zipfile
    with zipfile.ZipFile(out) as archive:
        try:
            root = ElementTree.fromstring(archive.read("AppxManifest.xml"))
        except ElementTree.ParseError as e:
            return f"<not XML: {e}>"
    return root.find(FOUNDATION + "Identity").get("Publisher")


def main(source):
    faults = []
    # The pattern refuses what OpenSSL's own forms give, so that passing it says something.
    for openssl_form in ("emailAddress=dev@example.jp, CN=Pimoku\\, Inc.", "C=JP, ST=Tokyo, CN=Pimoku"):
        if PUBLISHER_PATTERN.fullmatch(openssl_form):
            faults.append(f"the pattern takes OpenSSL's {openssl_form!r}")
    with tempfile.TemporaryDirectory() as work:
        for name, subject, expected in ROWS:
            if not PUBLISHER_PATTERN.fullmatch(expected):
                faults.append(f"{name}: the expected {expected!r} fails the schema's pattern")
            written = publisher(source, work, subject)
            if written != expected:
                faults.append(f"{name}: sign.sh --publisher wrote {written!r}, expected {expected!r}")
            elif not PUBLISHER_PATTERN.fullmatch(written):
                faults.append(f"{name}: {written!r} fails the schema's pattern")
            in_manifest = manifest_publisher(source, work, expected)
            if in_manifest != expected:
                faults.append(f"{name}: the manifest's Publisher is {in_manifest!r}, expected {expected!r}")
    for fault in faults:
        print("FAILED:", fault)
    if not faults:
        print(f"{len(ROWS)} subjects written as Windows writes them, in the schema's form and in the manifest")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
