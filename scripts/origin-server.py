#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A slow HTTP/1.0 origin server on loopback, so that downloads through Squid stay in flight.

Every GET gets one large body (--size bytes) sent at --rate bytes per second, to as many clients
in parallel as come, each on a thread of its own; "?rate=N" and "?size=N" in the URL set them for
one download. A POST's body (an upload, at most 256 MiB) is read whole and answered with a short
text. The body is marked not cacheable, so every download through Squid comes here. With --port 0 the system picks the port; the first
line on standard output is always "listening on 127.0.0.1:<port>".
"""

import argparse
import http.server
import signal
import socketserver
import sys
import time
import urllib.parse

CHUNKS_PER_SECOND = 10


class SlowHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "KelmaroOrigin/1.0"

    def do_HEAD(self):
        self.send_body_header(self.wanted("size", self.server.body_size))

    def do_GET(self):
        size = self.wanted("size", self.server.body_size)
        rate = max(1, self.wanted("rate", self.server.rate))
        self.send_body_header(size)
        chunk = max(1, rate // CHUNKS_PER_SECOND)
        pattern = (b"Kelmaro slow origin " * (chunk // 20 + 2))[:chunk]
        started = time.monotonic()
        sent = 0
        try:
            while sent < size:
                piece = pattern[: min(chunk, size - sent)]
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                # Keeps to the rate over the whole transfer, not per write, so it does not drift.
                delay = started + sent / rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client went away; that is how most downloads end here

    def do_POST(self):
        length = self.headers.get("Content-Length", "")
        size = int(length) if length.isdigit() else 0
        if size > 256 << 20:
            self.send_error(413)
            return
        received = 0
        while received < size:
            piece = self.rfile.read(min(65536, size - received))
            if not piece:
                break
            received += len(piece)
        body = f"received {received} bytes\n".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def wanted(self, name, default):
        """The whole number `name` from the URL's query, or `default`."""
        values = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get(name, [])
        return int(values[0]) if values and values[0].isdigit() else default

    def send_body_header(self, size):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


class SlowServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 256


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 lets the system pick")
    parser.add_argument("--size", type=int, default=1 << 30, help="body size in bytes (default 1 GiB)")
    parser.add_argument("--rate", type=int, default=64 * 1024, help="bytes per second per client (default 65536)")
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    args = parser.parse_args()
    if args.size < 0 or args.rate <= 0:
        parser.error("--size must be 0 or more and --rate more than 0")

    server = SlowServer(("127.0.0.1", args.port), SlowHandler)
    server.body_size, server.rate, server.verbose = args.size, args.rate, args.verbose
    # SIGTERM ends the server like Ctrl-C does, without a traceback.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
