#!/usr/bin/env python3
"""A local update server for the demo and the tests.

Serves files below --root by their path, plus a few misbehaving answers:
  /fault/404             a 404 HTML error page
  /fault/empty           200 with an empty body
  /fault/stall-headers   headers, then silence
  /fault/stall-body      headers and part of the body, then silence
  /fault/close-mid-body  promises 1000 bytes, sends 100, closes
  /fault/endless         a body that never ends
  /fault/redirect        302 to /Vaskor2.0/configupdate/Mac/CheckUpdate.xml
Listens on 127.0.0.1; the first line on standard output is "port N". Speaks HTTP/1.1 and
keeps connections open, as real servers do; each request is logged on standard error with the
client's port. With --tls CERT KEY it speaks HTTPS with that certificate chain and key (PEM
files).
With --drop it instead accepts every connection and closes it at once, like a proxy that
drops the tunnel.
"""
import argparse
import http.server
import os
import socket
import ssl
import sys
import time

NOT_FOUND_PAGE = (b"<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                  b"<body><h1>Not Found</h1><p>The requested URL was not found.</p></body></html>\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: on a kept connection Nagle would hold the
    # second one for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    root = "."
    stall_seconds = 600

    def log_message(self, fmt, *args):
        sys.stderr.write("update-server: port %d %s\n" % (self.client_address[1], fmt % args))
        sys.stderr.flush()

    def send_body(self, status, body, content_type="text/xml"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stall(self):
        self.wfile.flush()
        time.sleep(self.stall_seconds)
        # Then it gives up, leaving the answer short.
        self.close_connection = True

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/fault/404":
            return self.send_body(404, NOT_FOUND_PAGE, "text/html")
        if path == "/fault/empty":
            return self.send_body(200, b"")
        if path == "/fault/redirect":
            self.send_response(302)
            self.send_header("Location", "/Vaskor2.0/configupdate/Mac/CheckUpdate.xml")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if path in ("/fault/stall-headers", "/fault/stall-body", "/fault/close-mid-body"):
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            if path == "/fault/stall-headers":
                return self.stall()
            self.wfile.write(b"<update-info>" + b" " * 87)
            if path == "/fault/stall-body":
                return self.stall()
            self.wfile.flush()
            self.close_connection = True
            return None
        if path == "/fault/endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = b"<x>" * 10000
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                return None
        local = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if not local.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(local):
            return self.send_body(404, NOT_FOUND_PAGE, "text/html")
        with open(local, "rb") as handle:
            return self.send_body(200, handle.read())


def drop_connections(port):
    listener = socket.socket()
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        connection.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=".")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--stall-seconds", type=int, default=600)
    parser.add_argument("--drop", action="store_true")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    if args.drop:
        return drop_connections(args.port)
    Handler.root = args.root
    Handler.stall_seconds = args.stall_seconds
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
