#!/usr/bin/env python3
"""A PJLink class 1 projector on loopback, without authentication, for programs linked
against libbeaconet. Prints its port on the first line of standard output, then answers
every connection until killed. Power is on, input RGB 1, no errors, one lamp of 1200 hours.

usage: pjlink_peer.py [PORT]   (0 or none: a free port)
"""
import socket
import sys
import threading

ANSWERS = {
    "POWR ?": "POWR=1",
    "INPT ?": "INPT=11",
    "AVMT ?": "AVMT=30",
    "ERST ?": "ERST=000000",
    "LAMP ?": "LAMP=1200 1",
    "INST ?": "INST=11 12 31",
    "NAME ?": "NAME=Loopback",
    "INF1 ?": "INF1=Peer",
    "INF2 ?": "INF2=PJ1",
    "INFO ?": "INFO=test peer",
    "CLSS ?": "CLSS=1",
}


def answer(line):
    if not line.startswith("%1") or len(line) < 6:
        return "%1" + line[2:6] + "=ERR1" if len(line) >= 6 else "PJLINK ERRA"
    body = line[2:]
    if body in ANSWERS:
        return "%1" + ANSWERS[body]
    command = body[:4]
    if body[4:5] == " " and command in ("POWR", "INPT", "AVMT"):
        return "%1" + command + "=OK"
    return "%1" + command + "=ERR1"


def serve(conn):
    with conn:
        conn.sendall(b"PJLINK 0\r")
        data = b""
        while True:
            chunk = conn.recv(256)
            if not chunk:
                return
            data += chunk
            while b"\r" in data:
                line, data = data.split(b"\r", 1)
                reply = answer(line.decode("latin-1"))
                conn.sendall(reply.encode("latin-1") + b"\r")


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(4)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
