#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A flood of bad clients for a metrics endpoint, for scripts/bench-exporter: connections that
# send nothing, connections that send a request a byte a second (each made anew as soon as the
# endpoint closes it), and clients that ask for the metrics and never read the answer (one more
# each second until there are that many, so that each gets an answer of its own). It runs until
# it is ended by a signal, and then prints how many connections it made of each kind.
#
#   endpoint_flood.py --port P [--idle 500] [--trickling 500] [--not-reading 20]
import argparse
import selectors
import signal
import socket
import sys
import time

REQUEST = b"GET /metrics HTTP/1.1\r\nHost: flood\r\n\r\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--idle", type=int, default=500)
    parser.add_argument("--trickling", type=int, default=500)
    parser.add_argument("--not-reading", type=int, default=20)
    args = parser.parse_args()

    selector = selectors.DefaultSelector()
    made = {"idle": 0, "trickling": 0, "not-reading": 0}

    def connect(kind):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if kind == "not-reading":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", args.port))
        made[kind] += 1
        state = {"kind": kind, "sent": 0}
        if kind == "not-reading":
            # Sent once connected, then never read: not registered for reading at all.
            selector.register(sock, selectors.EVENT_WRITE, state)
        else:
            selector.register(sock, selectors.EVENT_READ, state)
        return sock

    trickling = []
    for _ in range(args.idle):
        connect("idle")
    for _ in range(args.trickling):
        trickling.append(connect("trickling"))

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    print("flooding", flush=True)
    next_tick = time.monotonic()
    while not stopping:
        for key, _ in selector.select(timeout=0.2):
            sock, state = key.fileobj, key.data
            if state["kind"] == "not-reading":
                try:
                    sock.send(REQUEST)
                except OSError:
                    pass
                selector.unregister(sock)  # and kept open, never read
                continue
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:  # the endpoint closed it: another one in its place
                selector.unregister(sock)
                sock.close()
                replacement = connect(state["kind"])
                if state["kind"] == "trickling":
                    trickling[trickling.index(sock)] = replacement
        if time.monotonic() >= next_tick:
            next_tick += 1.0
            for sock in trickling:
                state = selector.get_key(sock).data
                try:
                    sock.send(REQUEST[state["sent"] % len(REQUEST):][:1])
                    state["sent"] += 1
                except OSError:
                    pass
            if made["not-reading"] < args.not_reading:
                connect("not-reading")
    print("made: %d idle, %d trickling, %d not reading" % (made["idle"], made["trickling"],
          made["not-reading"]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
