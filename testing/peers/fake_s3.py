#!/usr/bin/python3
"""A small scripted S3 server for the S3 source's tests, on 127.0.0.1 over TLS.

It verifies every request's SigV4 signature with botocore (Debian's
python3-botocore) and serves ListObjectsV2, ListObjectVersions (with delete
markers), HeadObject and GetObject (versionId, If-Match) from a scenario that
the test posts to /__scenario (JSON, unsigned). Faults are scenario knobs:
scripted listing replies, per-object replies that stall, break off, carry
other headers or bodies. /__requests returns the requests seen so far.

Usage: fake_s3.py --port N --cert cert.pem --key key.pem
"""
import argparse
import base64
import hashlib
import json
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

from botocore.auth import SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

NS = 'xmlns="http://s3.amazonaws.com/doc/2006-03-01/"'
LOCK = threading.Lock()
STATE = {"scenario": {}, "requests": [], "script_pos": 0}


def scenario():
    with LOCK:
        return STATE["scenario"]


def etag_of(body):
    return '"%s"' % hashlib.md5(body).hexdigest()


def body_of(entry):
    if "body_b64" in entry:
        return base64.b64decode(entry["body_b64"])
    return entry.get("body", "").encode()


def prepared_entries(bucket):
    out = []
    for e in bucket.get("entries", []):
        e = dict(e)
        if not e.get("delete_marker"):
            e.setdefault("etag", etag_of(body_of(e)))
        e.setdefault("last_modified", "2024-05-01T10:20:30.000Z")
        out.append(e)
    return out


def enc(text, url):
    return urllib.parse.quote_plus(text, safe="/") if url else text


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # -- plumbing ---------------------------------------------------------
    def send_header(self, keyword, value):
        # Header values as raw UTF-8 (user metadata may hold any text).
        if not hasattr(self, "_headers_buffer"):
            self._headers_buffer = []
        self._headers_buffer.append(("%s: %s\r\n" % (keyword, value)).encode("utf-8", "surrogateescape"))
        if keyword.lower() == "connection" and value.lower() == "close":
            self.close_connection = True

    def reply(self, status, body=b"", headers=None, content_length=True):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if content_length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def error(self, status, code, extra=None):
        body = ('<?xml version="1.0" encoding="UTF-8"?><Error><Code>%s</Code><Message>m</Message></Error>'
                % code).encode()
        self.reply(status, body, dict({"Content-Type": "application/xml"}, **(extra or {})))

    def verify_signature(self):
        sc = scenario()
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            return "AccessDenied"
        parts = dict(p.strip().split("=", 1) for p in auth[len("AWS4-HMAC-SHA256 "):].split(","))
        akid, date, region, service, _ = parts["Credential"].split("/")
        if akid != sc.get("access_key", "AKIDTEST"):
            return "InvalidAccessKeyId"
        if region != sc.get("region", "us-east-1"):
            return "AuthorizationHeaderMalformed"
        signed = parts["SignedHeaders"].split(";")
        headers = {h: self.headers.get(h, "") for h in signed}
        if "x-amz-content-sha256" not in signed:
            return "SignatureDoesNotMatch"
        req = AWSRequest(method=self.command, url="https://%s%s" % (self.headers["Host"], self.path),
                         headers=headers)
        req.context["timestamp"] = self.headers["X-Amz-Date"]
        signer = SigV4Auth(Credentials(akid, sc.get("secret", "secret")), service, region)
        # S3 signs the path as sent, without normalising it.
        signer._normalize_url_path = lambda path: path
        canonical = signer.canonical_request(req)
        expected = signer.signature(signer.string_to_sign(req, canonical), req)
        if expected != parts["Signature"]:
            sys.stderr.write("signature mismatch; canonical request:\n%s\nheaders: %s\n" % (canonical, dict(self.headers)))
            return "SignatureDoesNotMatch"
        return None

    # -- requests ---------------------------------------------------------
    def do_POST(self):
        if self.path == "/__scenario":
            data = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
            with LOCK:
                STATE["scenario"] = data
                STATE["requests"] = []
                STATE["script_pos"] = 0
            return self.reply(200)
        self.reply(405)

    def do_HEAD(self):
        self.handle_s3()

    def do_GET(self):
        if self.path == "/__requests":
            with LOCK:
                body = json.dumps(STATE["requests"]).encode()
            return self.reply(200, body)
        self.handle_s3()

    def handle_s3(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        segments = url.path.lstrip("/").split("/", 1)
        bucket_name = urllib.parse.unquote(segments[0])
        key = urllib.parse.unquote(segments[1]) if len(segments) > 1 else ""
        with LOCK:
            STATE["requests"].append({"method": self.command, "path": url.path, "query": url.query,
                                      "key": key, "if_match": self.headers.get("If-Match"),
                                      "raw_query": url.query})
        problem = self.verify_signature()
        if problem:
            return self.error(403 if problem != "AuthorizationHeaderMalformed" else 400, problem)
        sc = scenario()
        bucket = sc.get("buckets", {}).get(bucket_name)
        if bucket is None:
            return self.error(404, "NoSuchBucket")
        if key == "":
            return self.listing(sc, bucket, query)
        return self.object(bucket, key, query)

    def listing(self, sc, bucket, query):
        script = sc.get("list_script")
        if script:
            with LOCK:
                pos = STATE["script_pos"]
                STATE["script_pos"] = min(pos + 1, len(script) - 1)
            step = script[pos]
            if "delay" in step:
                time.sleep(step["delay"])
            return self.reply(step.get("status", 200), step["body"].encode(), {"Content-Type": "application/xml"})
        url = query.get("encoding-type") == "url"
        prefix = query.get("prefix", "")
        size = sc.get("page_size", 1000)
        entries = [e for e in prepared_entries(bucket) if e["key"].startswith(prefix)]
        if "versions" in query:
            entries.sort(key=lambda e: e["key"])
            start = 0
            if "key-marker" in query:
                marker = (query["key-marker"], query.get("version-id-marker"))
                for i, e in enumerate(entries):
                    if (e["key"], e.get("version_id")) == marker:
                        start = i + 1
            page = entries[start:start + size]
            truncated = start + size < len(entries)
            x = ["<ListVersionsResult %s><Name>b</Name>" % NS]
            if url:
                x.append("<EncodingType>url</EncodingType>")
            x.append("<IsTruncated>%s</IsTruncated>" % ("true" if truncated else "false"))
            for e in page:
                if e.get("delete_marker"):
                    continue
                x.append("<Version><Key>%s</Key><VersionId>%s</VersionId><IsLatest>%s</IsLatest>"
                         "<LastModified>%s</LastModified><ETag>%s</ETag><Size>%d</Size></Version>"
                         % (escape(enc(e["key"], url)), escape(e["version_id"]),
                            "true" if e.get("is_latest") else "false", e["last_modified"], escape(e["etag"]),
                            e.get("size", len(body_of(e)))))
            for e in page:
                if e.get("delete_marker"):
                    x.append("<DeleteMarker><Key>%s</Key><VersionId>%s</VersionId><IsLatest>%s</IsLatest>"
                             "<LastModified>%s</LastModified></DeleteMarker>"
                             % (escape(enc(e["key"], url)), escape(e["version_id"]),
                                "true" if e.get("is_latest") else "false", e["last_modified"]))
            if truncated:
                x.append("<NextKeyMarker>%s</NextKeyMarker><NextVersionIdMarker>%s</NextVersionIdMarker>"
                         % (escape(enc(page[-1]["key"], url)), escape(page[-1]["version_id"])))
            x.append("</ListVersionsResult>")
        else:
            current = {}
            for e in entries:
                if e.get("is_latest", True):
                    current[e["key"]] = e
            entries = sorted((e for e in current.values() if not e.get("delete_marker")), key=lambda e: e["key"])
            start = 0
            if "continuation-token" in query:
                after = base64.b64decode(query["continuation-token"]).decode()
                start = len([e for e in entries if e["key"] <= after])
            page = entries[start:start + size]
            truncated = start + size < len(entries)
            x = ["<ListBucketResult %s><Name>b</Name><KeyCount>%d</KeyCount>" % (NS, len(page))]
            if url:
                x.append("<EncodingType>url</EncodingType>")
            x.append("<IsTruncated>%s</IsTruncated>" % ("true" if truncated else "false"))
            for e in page:
                x.append("<Contents><Key>%s</Key><LastModified>%s</LastModified><ETag>%s</ETag>"
                         "<Size>%d</Size></Contents>" % (escape(enc(e["key"], url)), e["last_modified"],
                                                         escape(e["etag"]), e.get("size", len(body_of(e)))))
            if truncated:
                token = base64.b64encode(page[-1]["key"].encode()).decode()
                x.append("<NextContinuationToken>%s</NextContinuationToken>" % token)
            x.append("</ListBucketResult>")
        self.reply(200, "".join(x).encode(), {"Content-Type": "application/xml"})

    def object(self, bucket, key, query):
        entries = [e for e in prepared_entries(bucket) if e["key"] == key]
        if "versionId" in query:
            entries = [e for e in entries if e.get("version_id") == query["versionId"]]
            if not entries:
                return self.error(404, "NoSuchVersion")
        else:
            entries = [e for e in entries if e.get("is_latest", True)]
        if not entries:
            return self.error(404, "NoSuchKey")
        e = entries[0]
        if e.get("delete_marker"):
            return self.error(404, "NoSuchKey", {"x-amz-delete-marker": "true"})
        fault = e.get("reply", {})
        if "status" in fault:
            return self.error(fault["status"], fault.get("code", "InternalError"))
        if self.headers.get("If-Match") not in (None, e["etag"]):
            return self.error(412, "PreconditionFailed")
        body = body_of(e)
        if "body_override" in fault:
            body = fault["body_override"].encode()
        headers = {"ETag": fault.get("etag", e["etag"]), "Last-Modified": "Wed, 01 May 2024 10:20:30 GMT"}
        if e.get("version_id") and not fault.get("no_version_header"):
            headers["x-amz-version-id"] = e["version_id"]
        headers.update(e.get("headers", {}))
        for k, v in e.get("metadata", {}).items():
            headers["x-amz-meta-" + k] = v
        headers.update(fault.get("headers", {}))
        if self.command == "HEAD":
            return self.reply(200, body, headers)
        if "stall_after" in fault:
            self.send_response(200)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:fault["stall_after"]])
            self.wfile.flush()
            time.sleep(fault.get("stall_seconds", 5))
            self.close_connection = True
            return
        if "cut_after" in fault:
            self.send_response(200)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:fault["cut_after"]])
            self.close_connection = True
            return
        self.reply(200, body, headers, content_length=not fault.get("no_content_length"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    args = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
