#!/usr/bin/env python3
"""Serves the folder it is in over http, with the header that lets a web
host on another origin import the plug-ins in it (Access-Control-Allow-Origin),
and an answer to the preflight such a host's browser may send first (OPTIONS),
on this machine's loopback address unless told otherwise. Every release's
folder beside it is served at once: http://127.0.0.1:PORT/VERSION/index.js.

Usage: python3 serve.py [--port PORT] [--bind ADDRESS]
"""
import argparse
import functools
import http.server
import os


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".js": "text/javascript", ".json": "application/json"})

    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    # A preflight: any origin may get (or ask the head of) what is served,
    # with the headers it asks to send.
    def do_OPTIONS(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", self.headers.get("Access-Control-Request-Headers", "*"))
        self.send_header("Access-Control-Max-Age", "86400")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description="Serves the Vesk-Reverb WAM plug-ins beside this script.")
    parser.add_argument("--port", type=int, default=8000, help="the port (0: any free one); 8000 by default")
    parser.add_argument("--bind", default="127.0.0.1", help="the address to listen on; 127.0.0.1 by default")
    arguments = parser.parse_args()
    handler = functools.partial(Handler, directory=os.path.dirname(os.path.abspath(__file__)))
    with http.server.ThreadingHTTPServer((arguments.bind, arguments.port), handler) as server:
        print("serving the plug-ins at http://%s:%d/" % server.server_address[:2], flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
