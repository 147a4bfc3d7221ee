#!/usr/bin/python3
"""FTP server for tests: serves ROOT on 127.0.0.1 (or --host), a free port unless given.

Prints the port on the first line of standard output once it listens, then serves until
killed.
With --quota N, uploads fail as on a full disk ("No space left on device") once N bytes
have been stored in all; the bytes that fit stay in the file, as a real full disk leaves them.
With --no-rename, RNFR and RNTO are refused (550), as on a server that allows no renames.
With --no-dot-names, names starting with a dot are refused (550) for storing, renaming and
making folders, as FTP servers hardened against hidden files do.
usage: ftp_server.py ROOT USER PASSWORD [--anonymous] [--host H] [--port N] [--quota N]
                     [--no-rename] [--no-dot-names]
"""
import argparse
import errno
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class _Quota:
    left = None  # bytes that still fit; None: no limit


class _QuotaFile:
    """A file opened for writing that fills up once the quota is spent."""

    def __init__(self, file):
        self._file = file

    def write(self, data):
        if _Quota.left is not None:
            if len(data) > _Quota.left:
                fits = _Quota.left
                self._file.write(data[:fits])
                _Quota.left = 0
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            _Quota.left -= len(data)
        return self._file.write(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


class _QuotaFS(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        return _QuotaFile(file) if "w" in mode or "a" in mode or "+" in mode else file


class _Handler(FTPHandler):
    refuse_dot_names = False

    def pre_process_command(self, line, cmd, arg):
        if (self.refuse_dot_names and cmd in ("STOR", "APPE", "RNTO", "MKD") and arg and
                os.path.basename(arg.rstrip("/")).startswith(".")):
            self.respond("550 Names starting with a dot are not allowed.")
            return
        super().pre_process_command(line, cmd, arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--quota", type=int, default=None)
    parser.add_argument("--no-rename", action="store_true")
    parser.add_argument("--no-dot-names", action="store_true")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    perm = "elradmwMT" if args.no_rename else "elradfmwMT"
    authorizer.add_user(args.user, args.password, args.root, perm=perm)
    if args.anonymous:
        authorizer.add_anonymous(args.root, perm=perm)

    handler = _Handler
    handler.refuse_dot_names = args.no_dot_names
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0.1
    if args.quota is not None:
        _Quota.left = args.quota
        handler.abstracted_fs = _QuotaFS
    server = FTPServer((args.host, args.port), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
