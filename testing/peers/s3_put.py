#!/usr/bin/python3
"""Signed S3 requests for filling a test server: create a bucket or put an object.

Usage: s3_put.py ENDPOINT CA_FILE ACCESS_KEY SECRET BUCKET [KEY FILE [CONTENT_TYPE]]
(without KEY: creates the bucket). Exit status 0 on a 2xx reply.
"""
import ssl
import sys
import urllib.parse
import urllib.request

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def main():
    endpoint, ca, akid, secret, bucket = sys.argv[1:6]
    key = sys.argv[6] if len(sys.argv) > 6 else None
    data = open(sys.argv[7], "rb").read() if key is not None else b""
    url = "%s/%s" % (endpoint, bucket)
    headers = {}
    if key is not None:
        url += "/" + urllib.parse.quote(key, safe="/~")
        if len(sys.argv) > 8 and sys.argv[8]:
            headers["Content-Type"] = sys.argv[8]
    req = AWSRequest(method="PUT", url=url, data=data, headers=headers)
    S3SigV4Auth(Credentials(akid, secret), "s3", "us-east-1").add_auth(req)
    prepared = req.prepare()
    ctx = ssl.create_default_context(cafile=ca)
    r = urllib.request.Request(prepared.url, data=data, method="PUT", headers=dict(prepared.headers))
    with urllib.request.urlopen(r, context=ctx, timeout=20) as resp:
        sys.exit(0 if 200 <= resp.status < 300 else 1)


if __name__ == "__main__":
    main()
