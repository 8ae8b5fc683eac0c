#!/usr/bin/python3
"""A scripted plain-FTP server for replies no real server gives (tests only).

The scenario is a JSON object:
  "silent_after_greeting": true   greet, then never answer
  "pwd": "C:/x"                   the PWD answer (default: the current folder)
  "pasv_host": "10,9,8,7"         the address part of every PASV reply
  "listings": {"/": ["line", ...]} LIST -a data per folder (CRLF-joined)
  "files": {"/a.txt": "content"}  SIZE / RETR / MDTM of files
  "mdtm": {"/a.txt": "20240102030405"}
  "abort_once": ["/a.txt"]        the first RETR sends half the file, then 426
  "quit_closes": true             QUIT closes the connection without a reply
Every command received is appended to the --commands file (PASS hidden).
"""
import argparse
import json
import socket
import threading


ABORTED = set()
ABORTED_LOCK = threading.Lock()


def serve(conn, scenario, log_path):
    cwd = "/"
    pasv = None
    f = conn.makefile("rb")

    def reply(text):
        conn.sendall((text + "\r\n").encode("utf-8", "surrogateescape"))

    reply("220 scripted")
    for raw in f:
        line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
        verb, _, arg = line.partition(" ")
        verb = verb.upper()
        with open(log_path, "a") as log:
            log.write(("PASS ***" if verb == "PASS" else line) + "\n")
        if scenario.get("silent_after_greeting"):
            continue
        files = scenario.get("files", {})
        if verb == "USER":
            reply("331 password please")
        elif verb == "PASS":
            reply("230 welcome")
        elif verb == "TYPE":
            reply("200 binary")
        elif verb == "CWD":
            cwd = arg
            reply("250 ok")
        elif verb == "PWD":
            reply('257 "%s"' % scenario.get("pwd", cwd).replace('"', '""'))
        elif verb == "SIZE":
            if arg in files:
                reply("213 %d" % len(files[arg].encode()))
            else:
                reply("550 no such file")
        elif verb == "MDTM":
            if arg in scenario.get("mdtm", {}):
                reply("213 " + scenario["mdtm"][arg])
            else:
                reply("550 no time")
        elif verb == "PASV":
            pasv = socket.socket()
            pasv.bind(("127.0.0.1", 0))
            pasv.listen(1)
            port = pasv.getsockname()[1]
            host = scenario.get("pasv_host", "127,0,0,1")
            reply("227 Entering Passive Mode (%s,%d,%d)" % (host, port // 256, port % 256))
        elif verb in ("LIST", "RETR"):
            if verb == "RETR" and arg not in files:
                reply("550 no such file")
                continue
            data, _ = pasv.accept()
            pasv.close()
            reply("150 here it comes")
            if verb == "LIST":
                payload = "\r\n".join(scenario.get("listings", {}).get(cwd, [])) + "\r\n"
            else:
                payload = files[arg]
            body = payload.encode("utf-8", "surrogateescape")
            with ABORTED_LOCK:
                abort = verb == "RETR" and arg in scenario.get("abort_once", []) and arg not in ABORTED
                ABORTED.add(arg)
            if abort:
                data.sendall(body[: len(body) // 2])
                data.close()
                reply("426 transfer aborted")
                continue
            data.sendall(body)
            data.close()
            reply("226 done")
        elif verb == "QUIT":
            if not scenario.get("quit_closes"):
                reply("221 bye")
            break
        else:
            reply("502 not here")
    conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--commands", required=True)
    args = parser.parse_args()
    with open(args.scenario) as s:
        scenario = json.load(s)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, scenario, args.commands), daemon=True).start()


if __name__ == "__main__":
    main()
