#!/usr/bin/python3
"""Reads the raw bytes of one projection upload (request head, chunked body, end bytes) from
the file given and prints, one a line: the request line, the size of every chunk in lower-case
hex, and finally "end" followed by the bytes that came after the chunked body (repr).
Parsing is done by h11, independently of the client and of the fake projector."""
import sys

import h11


def main(path):
    data = open(path, "rb").read()
    conn = h11.Connection(h11.SERVER)
    conn.receive_data(data)
    sizes = []
    current = 0
    while True:
        event = conn.next_event()
        if event is h11.NEED_DATA:
            print("incomplete")
            return 1
        if isinstance(event, h11.Request):
            print(event.method.decode(), event.target.decode())
            te = dict((k.lower(), v) for k, v in event.headers).get(b"transfer-encoding")
            if te != b"chunked":
                print("not chunked")
                return 1
        elif isinstance(event, h11.Data):
            if event.chunk_start:
                current = 0
            current += len(event.data)
            if event.chunk_end:
                sizes.append(current)
        elif isinstance(event, h11.EndOfMessage):
            break
    for size in sizes:
        print(format(size, "x"))
    trailing, _closed = conn.trailing_data
    print("end", repr(bytes(trailing)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
