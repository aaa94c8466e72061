#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the tests of the updater.

Usage: https-test-server.py ROOT CERTIFICATE KEY

Serves the routes of ROOT/routes.json, read again for every request: an object from paths to routes of the
form {"kind": K, ...} with K one of
  "file":     status 200 and the file ROOT/<"body">, with its length;
  "unsized":  status 200 and the file, without a length, ended by closing the connection;
  "short":    a length 1000 bytes beyond the file, then the file, then the connection closes;
  "redirect": status 302 to "location".
Any other path gets 404. Each request's path and User-Agent go to ROOT/requests.log, one line each. Once
listening it prints "PORT <number>".
"""
import http.server
import json
import os
import ssl
import sys

root, certificate, key = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write("%s\t%s\n" % (path, self.headers.get("User-Agent", "")))
        try:
            with open(os.path.join(root, "routes.json")) as routes:
                route = json.load(routes).get(path)
        except FileNotFoundError:
            route = None
        if route is None:
            self.answer(404, b"not found")
            return
        kind = route["kind"]
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", route["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(os.path.join(root, route["body"]), "rb") as body_file:
            body = body_file.read()
        if kind == "file":
            self.answer(200, body)
            return
        self.send_response(200)
        if kind == "short":
            self.send_header("Content-Length", str(len(body) + 1000))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
