#!/usr/bin/python3
"""A small Kubernetes API server for tests, on 127.0.0.1 only.

It answers what a configuration backup reads: discovery documents, and lists
paged with `limit` and `continue` across all namespaces. The cluster is a JSON
file given with --config:

  {"documents": {"/api/v1": {...}, "/apis": {...}, "/apis/apps/v1": {...}},
   "lists": {"/api/v1/namespaces": [item, ...], ...},
   "page_size": 500,              # the most items of one page, whatever limit asks
   "status": {"/api/v1/secrets": 403},
   "repeat_token": ["/api/v1/configmaps"],   # every page names the same continue token (the second page's)
   "hang": ["/api/v1"]}           # never answers

Every request line (path and query) is appended to --log. The chosen port is
written to --port-file once the server listens.
"""
import argparse
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    with open(args.config, encoding="utf-8") as f:
        cluster = json.load(f)
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def reply(self, status, body):
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
            url = urlsplit(self.path)
            path = url.path
            query = parse_qs(url.query)
            if path in cluster.get("hang", []):
                time.sleep(3600)
                return
            status = cluster.get("status", {}).get(path)
            if status:
                self.reply(status, {"kind": "Status", "status": "Failure", "code": status})
                return
            if path in cluster.get("documents", {}):
                self.reply(200, cluster["documents"][path])
                return
            if path in cluster.get("lists", {}):
                items = cluster["lists"][path]
                limit = int(query.get("limit", ["0"])[0]) or len(items)
                limit = min(limit, cluster.get("page_size", limit))
                token = query.get("continue", [""])[0]
                start = int(token.split(":", 1)[1]) if token else 0
                page = items[start:start + limit]
                metadata = {"resourceVersion": "1"}
                if path in cluster.get("repeat_token", []):
                    metadata["continue"] = "t:%d" % limit
                elif start + limit < len(items):
                    metadata["continue"] = "t:%d" % (start + limit)
                self.reply(200, {"kind": "List", "apiVersion": "v1", "metadata": metadata, "items": page})
                return
            self.reply(404, {"kind": "Status", "status": "Failure", "code": 404})

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
