#!/usr/bin/python3
"""A scripted HTTP/1.1 server for the crawl's fetch tests, on 127.0.0.1.

The scenario (JSON) maps a request path to a list of answers; each request
to that path takes the next answer, the last one repeating. An answer has
"status", "headers" ([[name, value], ...]), and a body given as "body" (text)
or "body_size" (that many bytes of a repeating pattern); "cut_after" closes
the connection after that many body bytes; "stall" sleeps that many seconds
before answering; "pause_after" [n, seconds] sends n body bytes, then waits
that long before the rest. Every request is logged as one JSON line
{"path", "headers"} to the --requests file. With --tls-cert and --tls-key
it speaks HTTPS only (the handshake runs in the request's own thread).

Answers to concurrent requests are ordered by named events, never by time:
"signal" names an event set once the headers and the body bytes before the
answer's first wait are sent (or the whole answer, if it never waits);
"await" waits for an event before answering; "signal_on_close" names an
event set once the client has closed the connection after the answer was
written or failed to take it (a cut answer sets it once cut).
"pause_after" [n, "event"] waits for the event instead of seconds, and
"cut_after" [n, "event"] sends n body bytes, waits for the event, then
closes. An event once set stays set. Every wait for an event gives up after
WAIT_BOUND seconds and the answer goes on, so a client that never makes the
event happen fails its test instead of hanging.
"""
import argparse
import json
import socketserver
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATTERN = bytes(range(256))
# Seconds a wait for an event lasts at most.
WAIT_BOUND = 60


def pattern_bytes(size):
    whole = PATTERN * (size // len(PATTERN) + 1)
    return whole[:size]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def event(self, name):
        with self.server.lock:
            return self.server.events.setdefault(name, threading.Event())

    def signal(self, answer):
        if answer.get("signal") and not self.signalled:
            self.signalled = True
            self.event(answer["signal"]).set()

    # Waits `hold` seconds, or for the event of that name; the answer's own
    # signal goes first, so that two answers can wait for each other's.
    def hold(self, answer, hold):
        self.signal(answer)
        if isinstance(hold, str):
            self.event(hold).wait(WAIT_BOUND)
        else:
            time.sleep(hold)

    # Reads and drops what the client sends until it closes the connection.
    def wait_for_close(self):
        self.close_connection = True
        deadline = time.monotonic() + WAIT_BOUND
        try:
            while time.monotonic() < deadline:
                self.connection.settimeout(deadline - time.monotonic())
                if not self.connection.recv(65536):
                    return
        except OSError:
            pass

    def do_GET(self):
        server = self.server
        with server.lock:
            with open(server.requests_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "headers": [[k, v] for k, v in self.headers.items()]}) + "\n")
            answers = server.routes.get(self.path.split("?")[0]) or server.routes.get("*")
            if not answers:
                answer = {"status": 404, "body": "missing"}
            else:
                count = server.counts.get(self.path, 0)
                server.counts[self.path] = count + 1
                answer = answers[min(count, len(answers) - 1)]
        if answer.get("await"):
            self.event(answer["await"]).wait(WAIT_BOUND)
        if answer.get("stall"):
            time.sleep(answer["stall"])
        if "body_size" in answer:
            body = pattern_bytes(answer["body_size"])
        else:
            body = answer.get("body", "").encode("utf-8")
        if "range_from" in answer:
            body = body[answer["range_from"]:]
        self.send_response_only(answer.get("status", 200))
        names = set()
        for name, value in answer.get("headers", []):
            self.send_header(name, value)
            names.add(name.lower())
        if "content-length" not in names and answer.get("status", 200) not in (204, 304):
            self.send_header("Content-Length", str(answer.get("declared", len(body))))
        self.signalled = False
        try:
            self.send_body(answer, body)
        except OSError:
            # The client dropped the connection before taking the whole answer.
            if not answer.get("signal_on_close"):
                raise
            self.close_connection = True
        self.signal(answer)
        if answer.get("signal_on_close"):
            if not self.close_connection:
                self.wait_for_close()
            self.event(answer["signal_on_close"]).set()

    def send_body(self, answer, body):
        self.end_headers()
        pause = answer.get("pause_after")
        if pause is not None:
            self.wfile.write(body[:pause[0]])
            self.wfile.flush()
            self.hold(answer, pause[1])
            body = body[pause[0]:]
        cut = answer.get("cut_after")
        if cut is not None:
            count, hold = cut if isinstance(cut, list) else (cut, None)
            self.wfile.write(body[:count])
            self.wfile.flush()
            if hold is not None:
                self.hold(answer, hold)
            self.close_connection = True
            return
        if answer.get("status", 200) not in (204, 304):
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--requests", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    with open(args.scenario, encoding="utf-8") as f:
        scenario = json.load(f)
    socketserver.TCPServer.allow_reuse_address = True
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.routes = scenario.get("routes", {})
    server.counts = {}
    server.events = {}
    server.lock = threading.Lock()
    server.requests_path = args.requests
    open(args.requests, "w").close()
    server.serve_forever()


if __name__ == "__main__":
    main()
