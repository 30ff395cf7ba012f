#!/usr/bin/env python3
"""A throwaway RFC 3161 timestamp server on 127.0.0.1 for the signing tests, answering through `openssl ts`.

Usage: timestamp_server.py DIR  (makes its certificate, DIR/tsa.pem, and key there; prints its port, then serves)
"""
import http.server
import os
import pathlib
import subprocess
import sys

CONFIG = """[tsa]
default_tsa = throwaway
[throwaway]
serial = serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
accuracy = secs:1
"""


class TimestampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", "/dev/stdin",
                                "-inkey", "tsa.key", "-signer", "tsa.pem"], input=query, capture_output=True)
        self.send_response(200 if reply.returncode == 0 and reply.stdout else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, format, *args):
        pass


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "tsa.cnf").write_text(CONFIG)
    (folder / "serial").write_text("01\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-out", "tsa.pem",
                    "-days", "2", "-subj", "/CN=Sufima test timestamps",
                    "-addext", "basicConstraints=critical,CA:FALSE",
                    "-addext", "keyUsage=critical,digitalSignature",
                    "-addext", "extendedKeyUsage=critical,timeStamping"],
                   cwd=folder, check=True, capture_output=True)
    # openssl ts finds its configuration, key and serial file in the working folder.
    os.chdir(folder)
    server = http.server.HTTPServer(("127.0.0.1", 0), TimestampHandler)
    print(server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
