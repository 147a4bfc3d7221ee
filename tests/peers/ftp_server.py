#!/usr/bin/python3
"""FTP server for tests: serves ROOT on 127.0.0.1 (or --host), a free port unless given.

Prints the port on the first line of standard output once it listens, then serves until
killed.
With --quota N, uploads fail as on a full disk ("No space left on device") once N bytes
have been stored in all; the bytes that fit stay in the file, as a real full disk leaves them.
With --no-rename, RNFR and RNTO are refused (550), as on a server that allows no renames.
With --no-dot-names, names starting with a dot are refused (550) for storing, renaming and
making folders, as FTP servers hardened against hidden files do.
With --refuse-names REGEX, base names that the expression finds something in are refused
("553 File name not allowed.") for storing and renaming.
With --full-disk REPLY, the disk is full as vsftpd reports it: storing a name that does not
exist is refused with REPLY (vsftpd: "553 Could not create file."), while an existing file is
opened, which empties it, and the upload then fails with "451 Failure writing to local file.";
making a folder fails with 550.
With --lose-stored N,M,... (or "all"), the Nth, Mth... file stored (counted from 1 over all
connections) is removed right after it is stored, as another client could remove it.
With --no-times, MDTM, MLST and MLSD are not known (502), as on servers that cannot say when
a file changed.
With --size-refused, SIZE is answered "550 Permission denied." for every name, as servers
that keep files from being read answer it, while MDTM still tells an existing file's time.
With --rate N, each upload is written at N bytes a second at most (each connection served by a
thread of its own).
usage: ftp_server.py ROOT USER PASSWORD [--anonymous] [--host H] [--port N] [--quota N]
                     [--no-rename] [--no-dot-names] [--refuse-names REGEX] [--full-disk REPLY]
                     [--lose-stored LIST] [--no-times] [--size-refused] [--rate N]
"""
import argparse
import errno
import logging
import os
import re
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.log import logger
from pyftpdlib.servers import FTPServer, ThreadedFTPServer


class _Quota:
    left = None  # bytes that still fit; None: no limit
    rate = 0     # bytes a second a file is written at; 0: no limit


class _QuotaFile:
    """A file opened for writing that fills up once the quota is spent, and takes its time
    when a rate is set."""

    def __init__(self, file):
        self._file = file

    def write(self, data):
        if _Quota.rate:
            time.sleep(len(data) / _Quota.rate)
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


class _DataChannel(DTPHandler):
    write_failure = None  # the reply to a failed write; None: the library's own

    def handle_error(self):
        if self.write_failure is None:
            super().handle_error()
            return
        self._resp = (self.write_failure, logger.warning)
        self.close()


class _Handler(FTPHandler):
    refuse_dot_names = False
    refused_names = None  # a compiled expression
    no_times = False
    size_refused = False
    full_disk = None  # the reply to a create on a full disk
    lose = set()      # numbers of the stored files to remove; "all" in it: every one
    stored = 0
    lock = threading.Lock()

    def pre_process_command(self, line, cmd, arg):
        if self.no_times and cmd in ("MDTM", "MLST", "MLSD"):
            self.respond("502 Command not implemented.")
            return
        if self.size_refused and cmd == "SIZE":
            self.respond("550 Permission denied.")
            return
        if (self.refuse_dot_names and cmd in ("STOR", "APPE", "RNTO", "MKD") and arg and
                os.path.basename(arg.rstrip("/")).startswith(".")):
            self.respond("550 Names starting with a dot are not allowed.")
            return
        if (self.refused_names is not None and cmd in ("STOR", "APPE", "RNTO") and arg and
                self.refused_names.search(os.path.basename(arg))):
            self.respond("553 File name not allowed.")
            return
        super().pre_process_command(line, cmd, arg)

    def ftp_STOR(self, file, mode="w"):
        if self.full_disk is not None and not os.path.exists(file):
            self.respond(self.full_disk)
            return None
        return super().ftp_STOR(file, mode)

    def ftp_MKD(self, path):
        if self.full_disk is not None:
            self.respond("550 Create directory operation failed.")
            return None
        return super().ftp_MKD(path)

    def on_file_received(self, file):
        with _Handler.lock:
            _Handler.stored += 1
            if "all" in self.lose or _Handler.stored in self.lose:
                os.remove(file)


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
    parser.add_argument("--refuse-names", default=None)
    parser.add_argument("--full-disk", default=None)
    parser.add_argument("--lose-stored", default="")
    parser.add_argument("--no-times", action="store_true")
    parser.add_argument("--size-refused", action="store_true")
    parser.add_argument("--rate", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    perm = "elradmwMT" if args.no_rename else "elradfmwMT"
    authorizer.add_user(args.user, args.password, args.root, perm=perm)
    if args.anonymous:
        authorizer.add_anonymous(args.root, perm=perm)

    handler = _Handler
    handler.refuse_dot_names = args.no_dot_names
    handler.no_times = args.no_times
    handler.size_refused = args.size_refused
    if args.refuse_names is not None:
        handler.refused_names = re.compile(args.refuse_names)
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0.1
    handler.dtp_handler = _DataChannel
    if args.quota is not None:
        _Quota.left = args.quota
        handler.abstracted_fs = _QuotaFS
    if args.rate:
        _Quota.rate = args.rate
        handler.abstracted_fs = _QuotaFS
    if args.full_disk is not None:
        # Nothing written fits; vsftpd's reply when a write fails.
        handler.full_disk = args.full_disk
        _Quota.left = 0
        handler.abstracted_fs = _QuotaFS
        _DataChannel.write_failure = "451 Failure writing to local file."
    handler.lose = {part if part == "all" else int(part)
                    for part in args.lose_stored.split(",") if part}
    # A slow write holds the connection's thread only.
    server = (ThreadedFTPServer if args.rate else FTPServer)((args.host, args.port), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
