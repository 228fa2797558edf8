#!/usr/bin/env python3
"""Loopback web server for download tests.

Serves the files below --root on 127.0.0.1 (a free port, printed as the
first line of standard output) and a few misbehaving paths:
  /stall      announces 100 bytes, then sends nothing
  /short      announces 1000 bytes, sends 10 and closes
  /redirect?to=URL   answers 302 to URL
  /trickle/PATH?every=S   serves the file PATH one byte every S seconds
                          (0.5 unless given), its length announced
With --tls CERT KEY it speaks HTTPS. With --log FILE every requested path
is appended to FILE. It ends when its standard input closes.
"""
import argparse
import functools
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    log_file = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.log_file:
            with open(self.log_file, "a") as f:
                f.write(self.path + "\n")
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
            return
        if url.path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.close_connection = True
            return
        if url.path.startswith("/trickle/"):
            every = float(urllib.parse.parse_qs(url.query).get("every", ["0.5"])[0])
            path = os.path.join(self.directory, url.path[len("/trickle/"):])
            try:
                with open(path, "rb") as f:
                    body = f.read()
            except OSError:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(every)
            except OSError:
                pass
            return
        if url.path == "/redirect":
            to = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=".")
    ap.add_argument("--tls", nargs=2)
    ap.add_argument("--log")
    a = ap.parse_args()
    Handler.log_file = a.log
    handler = functools.partial(Handler, directory=a.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if a.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.tls[0], a.tls[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    def watch():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
