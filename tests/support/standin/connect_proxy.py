#!/usr/bin/env python3
"""Tiny HTTP CONNECT proxy for tests.

Listens on 127.0.0.1 on a port the system chooses and prints that port as the first line of
standard output. Tunnels every CONNECT to its target and appends {"method", "target"} for each
request to the record file (one JSON object per line). Other methods are recorded and answered
502. Exits when its standard input closes.

With --connect-to HOST:PORT every tunnel goes to that address instead of its target, so that a
client can name a public host and still reach a local stand-in; the record keeps the target the
client asked for.
"""

import argparse
import http.server
import json
import select
import socket
import socketserver
import sys
import threading


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, record_path, connect_to):
        self.record_path = record_path
        self.connect_to = connect_to
        self.record_lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)

    def record(self, entry):
        if not self.record_path:
            return
        with self.record_lock, open(self.record_path, "a", encoding="ascii") as out:
            out.write(json.dumps(entry, ensure_ascii=True) + "\n")

    def handle_error(self, request, client_address):
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.refuse
        raise AttributeError(name)

    def refuse(self):
        self.server.record({"method": self.command, "target": self.path})
        self.send_response(502)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_CONNECT(self):
        self.server.record({"method": "CONNECT", "target": self.path})
        self.close_connection = True
        host, _, port = (self.server.connect_to or self.path).rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with upstream:
            upstream.settimeout(None)
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self.relay(upstream)

    def relay(self, upstream):
        sockets = [self.connection, upstream]
        while True:
            ready, _, _ = select.select(sockets, [], [], 60)
            if not ready:
                return
            for source in ready:
                target = upstream if source is self.connection else self.connection
                try:
                    data = source.recv(65536)
                    if not data:
                        return
                    target.sendall(data)
                except OSError:
                    return


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--record", default="")
    parser.add_argument("--connect-to", default="",
                        help="HOST:PORT that every tunnel goes to instead of its target")
    options = parser.parse_args()
    server = Server(options.record, options.connect_to)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.buffer.read()


if __name__ == "__main__":
    main()
