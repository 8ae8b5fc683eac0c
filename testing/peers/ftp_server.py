#!/usr/bin/python3
"""pyftpdlib on 127.0.0.1 for the FTP client tests: user "tester", password
"secret", optional explicit TLS, and a few faults a real server can show.

Faults (each applies to every RETR of a file whose name starts with "fault-"):
  --no-mdtm          the server does not know MDTM (500)
  --grow-on-retr     one byte is appended after SIZE and before the data
  --shrink-once      the first RETR truncates the file to half its size
  --touch-on-retr    the modification time moves by 100 s, same size
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--no-mdtm", action="store_true")
    parser.add_argument("--grow-on-retr", action="store_true")
    parser.add_argument("--shrink-once", action="store_true")
    parser.add_argument("--touch-on-retr", action="store_true")
    parser.add_argument("--masquerade")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user("tester", "secret", args.root, perm="elr")

    base = TLS_FTPHandler if args.cert else FTPHandler
    shrunk = set()

    class Handler(base):
        def ftp_RETR(self, file):
            name = os.path.basename(file)
            if name.startswith("fault-"):
                if args.grow_on_retr:
                    with open(file, "ab") as f:
                        f.write(b"+")
                if args.shrink_once and file not in shrunk:
                    shrunk.add(file)
                    os.truncate(file, os.path.getsize(file) // 2)
                if args.touch_on_retr:
                    st = os.stat(file)
                    os.utime(file, (st.st_atime, st.st_mtime + 100))
            return super().ftp_RETR(file)

    if args.no_mdtm:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k != "MDTM"}
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    if args.masquerade:
        Handler.masquerade_address = args.masquerade
    if args.cert:
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    server = FTPServer(("127.0.0.1", args.port), Handler)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
