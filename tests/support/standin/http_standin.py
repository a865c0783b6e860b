#!/usr/bin/env python3
"""Stand-in HTTP(S) upstream for tests.

Listens on 127.0.0.1 on a port the system chooses (or the one given by --port) and prints that
port as the first line of standard output. Answers every request by a scenario and appends what happened to a record file
(one JSON object per line). Exits when its standard input closes.

Scenario (--scenario, JSON): either one answer, or {"routes": {"/path": answer, ...},
"default": answer} where routes match the request path without its query. An answer:
  status       status code (200; 302 for "redirect")
  headers      list of [name, value]
  body         text (UTF-8), or body_base64 for bytes, or body_file: a file holding the bytes
  repeat       send the body this many times over (for large answers)
  mode         "normal", "redirect" (needs "location"), "stall_before_headers",
               "stall_mid_body", "cut_body" (Content-Length promises the whole body, half is
               sent, then the connection closes) or "reset" (RST without an answer)
  delay_ms     wait before answering (normal and redirect)

Records: {"event": "connect"|"close"|"tls_error", "connection": n} and
{"event": "request", "connection": n, "method", "path", "headers": [[name, value]],
 "body", "body_base64"}.
"""

import argparse
import base64
import http.server
import json
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import traceback

STALL_LIMIT_SECONDS = 300


class Recorder:
    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def write(self, record):
        if not self._path:
            return
        line = json.dumps(record, ensure_ascii=True) + "\n"
        with self._lock, open(self._path, "a", encoding="ascii") as out:
            out.write(line)
            out.flush()


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, scenario, recorder, tls, port=0):
        self.scenario = scenario
        self.recorder = recorder
        self.tls = tls
        self.next_connection = 0
        self.counter_lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def get_request(self):
        sock, address = self.socket.accept()
        if self.tls is not None:
            # The handshake runs on the connection's own thread, so a slow client cannot
            # hold up accepting others.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def handle_error(self, request, client_address):
        # A client that vanished is part of the scenarios; any other failure is the stand-in's
        # own, and would otherwise look like an upstream that closed without answering.
        if not isinstance(sys.exc_info()[1], OSError):
            traceback.print_exc()

    def connection_id(self):
        with self.counter_lock:
            self.next_connection += 1
            return self.next_connection


def answer_for(scenario, path):
    routes = scenario.get("routes")
    if routes is None:
        return scenario
    return routes.get(path.split("?", 1)[0], scenario.get("default", {"status": 404}))


def check_scenario(scenario):
    """Refuses, before the port is announced, a scenario whose answers the handler could not
    send: the test then fails at the start instead of meeting connections closed unanswered."""
    routes = scenario.get("routes")
    answers = [scenario] if routes is None else [*routes.values(), scenario.get("default", {})]
    for answer in answers:
        headers = answer.get("headers", [])
        pairs = isinstance(headers, list) and all(
            isinstance(h, list) and len(h) == 2 and all(isinstance(part, str) for part in h)
            for h in headers)
        if not pairs:
            raise ValueError(f"headers must be a list of [name, value] pairs: {headers!r}")


def body_of(answer):
    if "body_file" in answer:
        with open(answer["body_file"], "rb") as source:
            body = source.read()
    elif "body_base64" in answer:
        body = base64.b64decode(answer["body_base64"])
    else:
        body = answer.get("body", "").encode("utf-8")
    return body * answer.get("repeat", 1)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.connection_number = self.server.connection_id()
        self.server.recorder.write({"event": "connect", "connection": self.connection_number})
        self.tls_failed = False
        if self.server.tls is not None:
            self.request.settimeout(30)
            try:
                self.request.do_handshake()
            except (ssl.SSLError, OSError) as error:
                self.tls_failed = True
                self.server.recorder.write({"event": "tls_error",
                                            "connection": self.connection_number,
                                            "reason": str(error)})
            self.request.settimeout(None)
        super().setup()

    def handle(self):
        if not self.tls_failed:
            try:
                super().handle()
            except (OSError, ssl.SSLError):
                pass

    def finish(self):
        try:
            super().finish()
        except (OSError, ssl.SSLError):
            pass
        self.server.recorder.write({"event": "close", "connection": self.connection_number})

    def log_message(self, format, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.answer
        raise AttributeError(name)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def answer(self):
        body = self.read_body()
        self.server.recorder.write({
            "event": "request",
            "connection": self.connection_number,
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
            "body_base64": base64.b64encode(body).decode("ascii"),
        })
        answer = answer_for(self.server.scenario, self.path)
        mode = answer.get("mode", "normal")
        if mode == "reset":
            self.reset()
            return
        if mode == "stall_before_headers":
            self.wait_for_client_close()
            return
        time.sleep(answer.get("delay_ms", 0) / 1000.0)
        payload = body_of(answer)
        status = answer.get("status", 302 if mode == "redirect" else 200)
        self.send_response(status)
        for name, value in answer.get("headers", []):
            self.send_header(name, value)
        if mode == "redirect":
            self.send_header("Location", answer["location"])
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if mode in ("stall_mid_body", "cut_body"):
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            if mode == "stall_mid_body":
                self.wait_for_client_close()
            self.close_connection = True
            return
        if self.command != "HEAD":
            self.wfile.write(payload)
        self.wfile.flush()

    def wait_for_client_close(self):
        self.close_connection = True
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.request], [], [], 0.2)
            if ready:
                try:
                    if not self.request.recv(4096):
                        return
                except (OSError, ssl.SSLError):
                    return

    def reset(self):
        self.close_connection = True
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock = self.request.unwrap() if isinstance(self.request, ssl.SSLSocket) else self.request
        sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenario", default='{"status": 200}')
    parser.add_argument("--record", default="")
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    parser.add_argument("--port", type=int, default=0,
                        help="a fixed port, for upstreams whose address is fixed (the feed service)")
    options = parser.parse_args()

    tls = None
    if options.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(options.tls_cert, options.tls_key or None)

    scenario = json.loads(options.scenario)
    try:
        check_scenario(scenario)
    except ValueError as error:
        parser.error(f"--scenario: {error}")
    server = Server(scenario, Recorder(options.record), tls, options.port)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.buffer.read()


if __name__ == "__main__":
    main()
