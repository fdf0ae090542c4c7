#!/usr/bin/env python3
"""Serves a folder of static files on 127.0.0.1 with the headers a page
needs for threads (Cross-Origin-Opener-Policy: same-origin,
Cross-Origin-Embedder-Policy: require-corp), and prints the address.

serve.py DIR [--port N] [--no-isolation] [--extra NAME=DIR ...]
--no-isolation leaves those headers out (the page then runs its build
without threads, as on a static host without them). --extra serves DIR
under /NAME/ too (the tests' streams beside the page)."""
import argparse
import functools
import http.server
import os
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--port", type=int, default=8080)
    ap.add_argument("--no-isolation", action="store_true")
    ap.add_argument("--extra", action="append", default=[])
    a = ap.parse_args()
    root = os.path.realpath(a.dir)
    extra = {}
    for e in a.extra:
        name, _, d = e.partition("=")
        extra["/" + name.strip("/") + "/"] = os.path.realpath(d)

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript", ".fxp": "text/plain"}

        def translate_path(self, path):
            for prefix, d in extra.items():
                if path.startswith(prefix):
                    return http.server.SimpleHTTPRequestHandler.translate_path(self, "/" + path[len(prefix):]) \
                        .replace(root, d, 1)
            return super().translate_path(path)

        def end_headers(self):
            if not a.no_isolation:
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cache-Control", "no-cache")
            super().end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), functools.partial(Handler, directory=root))
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
