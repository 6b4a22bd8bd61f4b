#!/usr/bin/env python3
"""A local stand-in for the MusicBrainz, gnudb and Cover Art Archive servers.

It answers from a scenario that the test writes, bound to 127.0.0.1 on a free
port, and logs every request as one JSON line. It ends by itself after
--lifetime seconds, so a test that dies leaves nothing running.

Scenario (JSON): {"routes": [{"path": "/ws/2/discid/<id>", "cmd": "cddb read rock",
  "responses": [{"status": 200, "headers": {...}, "body": "text",
                 "body_latin1": "text", "repeat": N, "png": [w, h],
                 "delay": seconds, "content_length": N, "close": true}]}]}
A route matches the path exactly (or, with "prefix": true, every path that
starts with it) and, when it has "cmd", a gnudb command that starts with it. Each request takes the route's next response; the last one
repeats. With "close" the connection ends after the body, whatever
Content-Length promised; a content_length of -1 sends none. Anything else gets a 404 with MusicBrainz's error body.
"""
import argparse
import http.server
import json
import os
import struct
import sys
import threading
import time
import urllib.parse
import zlib


def png(width, height):
    raw = b"".join(b"\x00" + bytes((200, 60, 40)) * width for _ in range(height))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scenario", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=120)
    args = ap.parse_args()
    with open(args.scenario, encoding="utf-8") as f:
        routes = json.load(f)["routes"]
    taken = [0] * len(routes)
    lock = threading.Lock()
    log = open(args.log, "a", encoding="utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            cmd = query.get("cmd", [""])[0]
            entry = {"t": time.monotonic(), "path": url.path, "query": url.query, "cmd": cmd,
                     "ua": self.headers.get("User-Agent", "")}
            with lock:
                log.write(json.dumps(entry) + "\n")
                log.flush()
                index = None
                for i, r in enumerate(routes):
                    path_ok = (url.path.startswith(r["path"]) if r.get("prefix")
                               else url.path == r["path"])
                    if path_ok and cmd.startswith(r.get("cmd", "")):
                        index = i
                        break
                if index is None:
                    resp = {"status": 404, "body": '{"error": "Not Found", "help": "For usage, '
                            'please see: https://musicbrainz.org/development/mmd"}'}
                else:
                    responses = routes[index]["responses"]
                    resp = responses[min(taken[index], len(responses) - 1)]
                    taken[index] += 1
            time.sleep(resp.get("delay", 0))
            if "png" in resp:
                body = png(*resp["png"])
            elif "body_latin1" in resp:
                body = resp["body_latin1"].encode("latin-1")
            elif "body_hex" in resp:
                body = bytes.fromhex(resp["body_hex"])
            else:
                body = resp.get("body", "").encode("utf-8")
            body *= resp.get("repeat", 1)
            headers = resp.get("headers", {})
            self.send_response(resp.get("status", 200))
            if "Content-Type" not in headers:
                self.send_header("Content-Type", "application/json; charset=utf-8")
            for k, v in headers.items():
                self.send_header(k, v)
            if resp.get("content_length", 0) >= 0:
                self.send_header("Content-Length", str(resp.get("content_length", len(body))))
            self.end_headers()
            if resp.get("close"):
                self.close_connection = True
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
