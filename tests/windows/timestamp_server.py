#!/usr/bin/env python3
# A local RFC 3161 time-stamping server for the signing test:
#
#   timestamp_server.py FOLDER
#
# FOLDER holds tsa.cnf (openssl's [tsa] section), tsa.pem and tsa.key (the
# server's certificate and key) and serial. It listens on a free port of
# 127.0.0.1, prints the port on the first line, and answers every POSTed
# time-stamp query with openssl ts -reply.
import http.server
import os
import subprocess
import sys
import tempfile

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "query"), "wb") as f:
                f.write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", os.path.join(work, "query"),
                            "-signer", "tsa.pem", "-inkey", "tsa.key", "-out", os.path.join(work, "reply")],
                           cwd=folder, check=True, capture_output=True)
            with open(os.path.join(work, "reply"), "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
