#!/usr/bin/env python3
"""Servers on 127.0.0.1 that misbehave on purpose, for bench/run.

  misbehave.py drop                 listens, never accepts, queue full: connections time out
  misbehave.py stall                accepts (in the kernel), never reads or answers
  misbehave.py break FILE FRACTION  serves FILE with ETag and ranges; the first transfer
                                    breaks after FRACTION of the file; bytes of the body
                                    sent are added up in FILE.sent

Prints "listening on PORT" and runs until killed.
"""
import http.server
import os
import socket
import sys
import time


def listen(backlog):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(backlog)
    return s


def idle(port):
    print("listening on %d" % port, flush=True)
    while True:
        time.sleep(3600)


def main():
    mode = sys.argv[1]
    if mode in ("drop", "stall"):
        s = listen(0 if mode == "drop" else 128)
        port = s.getsockname()[1]
        fillers = []
        if mode == "drop":
            # A queue of length 0 takes one connection; later handshakes are dropped.
            for _ in range(3):
                c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                c.setblocking(False)
                try:
                    c.connect(("127.0.0.1", port))
                except BlockingIOError:
                    pass
                fillers.append(c)
        idle(port)

    path, fraction = sys.argv[2], float(sys.argv[3])
    size = os.path.getsize(path)
    etag = '"%x-%x"' % (size, int(os.path.getmtime(path)))
    state = {"served": 0}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            first = 0
            rng = self.headers.get("Range", "")
            if rng.startswith("bytes=") and self.headers.get("If-Range", etag) == etag:
                first = int(rng[6:].split("-")[0])
            end = size
            if state["served"] == 0:
                end = int(size * fraction)
            state["served"] += 1
            self.send_response(206 if first else 200)
            self.send_header("Content-Length", str(size - first))
            self.send_header("ETag", etag)
            if first:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, size - 1, size))
            self.end_headers()
            sent = 0
            with open(path, "rb") as f:
                f.seek(first)
                left = end - first
                while left > 0:
                    chunk = f.read(min(left, 1 << 20))
                    self.wfile.write(chunk)
                    sent += len(chunk)
                    left -= len(chunk)
            with open(path + ".sent", "a") as log:
                log.write("%d\n" % sent)
            if end < size:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print("listening on %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
