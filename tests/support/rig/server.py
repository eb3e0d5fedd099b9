#!/usr/bin/python3
"""The rig's https server for the official sites and a third party site, and its control listener.

Started by tests/support/rig/run inside the rig's namespaces; not meant to be run by hand.

Each site has a key ("a", "b" or "c"; "c" is the third party, not official), a host name, a
loopback address and a root folder of pages (site-KEY/). It listens on ADDRESS:443 with one
certificate that names every host, and answers according to
its mode, which the test switches at run time through the control listener:

  up               serve files from the root ("/" and folders serve index.html; missing: 404)
  down             no listener at all (connections are refused); open connections are closed
  status CODE      every request is answered with CODE and a short body (none for 204 and 304)
  slow SECONDS     every request waits SECONDS (or until the mode changes), then is served as up
  trickle SECONDS  served as up, but each body goes out in small pieces spread over SECONDS

Paths under /__rig/ are the rig's own and ignore the modes slow, status and trickle:
  POST /__rig/report   the request body (JSON, or text) is recorded as one report; answers 204
  GET  /__rig/rig.js   a helper script: rig.report(value) posts value as JSON and returns a promise

Served text files (html, js, css, json, txt, svg) have {{RIG_SITE_A_HOST}},
{{RIG_SITE_B_HOST}} and {{RIG_SITE_C_HOST}} replaced by the host names, and {{RIG_SITE}} by the key
of the site that serves them. A request's path stays inside the site's root as written ("..", also
percent-encoded, never leaves it); symbolic links in the pages are followed, so that one folder
or file serves several sites or test cases. A file NAME.headers
beside NAME adds its "Name: value" lines to the response; a line "Status: CODE" there answers
with CODE instead of 200 (a redirect, with a "Location" line). Every answer carries
"Cache-Control: no-store".

Every request that reaches a site is counted by site and path (query left off) and written as
one JSON line to requests.jsonl; every report is one JSON line in reports.jsonl; both files are
in the rig folder (--dir). The control listener (plain http, --control) answers:

  GET  /sites                        the modes of the sites, as JSON
  POST /sites/SITE/up | /down | /status/CODE | /slow/SECONDS | /trickle/SECONDS
  GET  /requests                     {"a": {"/path": count, ...}, "b": {...}, "c": {...}}
  GET  /requests?site=SITE&path=P    the count, as a plain number
  GET  /reports[?site=SITE]          the reports, as JSON lines
  POST /reset                        forget counts, request log and reports

SITE is a key ("a", "b", "c") or one of the host names.
"""

import argparse
import http.server
import json
import mimetypes
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

TEXT_TYPES = ("text/", "application/javascript", "application/json", "image/svg+xml")
NO_BODY_CODES = (204, 304)
TRICKLE_STEP = 0.25  # seconds between two pieces of a trickled body

RIG_JS = b"""// Helper of the test rig: rig.report(value) posts value, as JSON, to this site's report log.
window.rig = {
  report(value) {
    return fetch("/__rig/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(value),
      keepalive: true,
    });
  },
};
"""


class Site:
    def __init__(self, key, host, address, root):
        self.key, self.host, self.address, self.root = key, host, address, root
        self.mode, self.code, self.seconds = "up", None, 0.0
        self.changed_at = 0  # generation of the last mode change
        self.listener = None
        self.connections = set()

    def describe(self):
        return {"site": self.key, "host": self.host, "mode": self.mode,
                "code": self.code, "seconds": self.seconds}


class Rig:
    def __init__(self, folder, sites, context):
        self.folder, self.sites, self.context = folder, sites, context
        self.cond = threading.Condition()
        self.generation = 0
        self.counts = {key: {} for key in sites}
        self.open_slots = {}  # id -> [the socket that owns one open connection]
        self.reports = []

    def site(self, name):
        for site in self.sites.values():
            if name in (site.key, site.host):
                return site
        raise KeyError(name)

    # -- listeners ---------------------------------------------------------------------------

    def listen(self, site):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((site.address, 443))
        sock.listen(64)
        site.listener = sock
        threading.Thread(target=self.accept_loop, args=(site, sock), daemon=True).start()

    def unlisten(self, site):
        sock, site.listener = site.listener, None
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)  # wakes the accept loop
            except OSError:
                pass
            sock.close()
        with self.cond:
            open_now = [self.open_slots[key][0] for key in site.connections if key in self.open_slots]
        for conn in open_now:
            try:
                # The underlying socket's shutdown: no TLS close_notify, the peer sees the cut.
                socket.socket.shutdown(conn, socket.SHUT_RDWR)
            except OSError:
                pass

    def accept_loop(self, site, sock):
        while True:
            try:
                conn, peer = sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve_connection, args=(site, conn, peer),
                             daemon=True).start()

    def serve_connection(self, site, conn, peer):
        # wrap_socket detaches the raw socket (its file descriptor moves to the TLS socket), so
        # what `down` shuts is a slot that holds whichever socket owns the connection now.
        slot = [conn]
        with self.cond:
            site.connections.add(slot_key := id(slot))
            self.open_slots[slot_key] = slot
        try:
            conn.settimeout(30)
            tls = self.context.wrap_socket(conn, server_side=True)
            with self.cond:
                slot[0] = tls
            SiteHandler(tls, peer, SiteServer(self, site))
        except (OSError, ssl.SSLError):
            pass
        finally:
            with self.cond:
                site.connections.discard(slot_key)
                self.open_slots.pop(slot_key, None)
            for sock in {id(s): s for s in (conn, slot[0])}.values():
                try:
                    sock.close()
                except OSError:
                    pass

    # -- modes -------------------------------------------------------------------------------

    def set_mode(self, site, mode, value=None):
        with self.cond:
            was_down = site.mode == "down"
            if mode == "up":
                site.mode, site.code, site.seconds = "up", None, 0.0
            elif mode == "down":
                site.mode, site.code, site.seconds = "down", None, 0.0
            elif mode == "status":
                code = int(value)
                if not 100 <= code <= 599:
                    raise ValueError("status code out of range")
                site.mode, site.code, site.seconds = "status", code, 0.0
            elif mode == "slow":
                seconds = float(value)
                if seconds < 0:
                    raise ValueError("negative delay")
                site.mode, site.code, site.seconds = "slow", None, seconds
            elif mode == "trickle":
                seconds = float(value)
                if seconds < 0:
                    raise ValueError("negative duration")
                site.mode, site.code, site.seconds = "trickle", None, seconds
            else:
                raise ValueError("unknown mode")
            self.generation += 1
            self.cond.notify_all()
        if site.mode == "down" and not was_down:
            self.unlisten(site)
        elif site.mode != "down" and was_down:
            self.listen(site)

    def settle(self, site):
        """Waits out a slow mode; returns the mode to answer with: up, down, status or trickle,
        and the status code or the trickle's seconds."""
        started = time.monotonic()
        with self.cond:
            while site.mode == "slow":
                left = started + site.seconds - time.monotonic()
                if left <= 0:
                    return "up", None
                self.cond.wait(left)
            if site.mode == "trickle":
                return "trickle", site.seconds
            return site.mode, site.code

    # -- records -----------------------------------------------------------------------------

    def count(self, site, method, target, client_port):
        path = urllib.parse.urlsplit(target).path
        line = {"site": site.key, "host": site.host, "method": method, "path": path,
                "target": target, "time": time.time(), "port": client_port}
        with self.cond:
            paths = self.counts[site.key]
            paths[path] = paths.get(path, 0) + 1
            with open(os.path.join(self.folder, "requests.jsonl"), "a") as log:
                log.write(json.dumps(line) + "\n")

    def report(self, site, body, headers):
        text = body.decode("utf-8", "replace")
        try:
            value = json.loads(text)
        except ValueError:
            value = text
        line = {"site": site.key, "host": site.host, "referer": headers.get("Referer"),
                "time": time.time(), "body": value}
        with self.cond:
            self.reports.append(line)
            with open(os.path.join(self.folder, "reports.jsonl"), "a") as log:
                log.write(json.dumps(line) + "\n")

    def reset(self):
        with self.cond:
            self.counts = {key: {} for key in self.sites}
            self.reports = []
            for name in ("requests.jsonl", "reports.jsonl"):
                open(os.path.join(self.folder, name), "w").close()


class SiteServer:
    """What SiteHandler sees as its server."""

    def __init__(self, rig, site):
        self.rig, self.site = rig, site


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TalvaneRig/1"
    timeout = 60  # idle keep-alive connections end after a minute

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.server.site.host, format % args))

    def do_GET(self):
        self.answer()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_GET

    def answer(self):
        rig, site = self.server.rig, self.server.site
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        if site.mode == "down":
            self.close_connection = True  # a request on a connection left open: no answer
            return
        rig.count(site, self.command, self.path, self.client_address[1])
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/__rig/"):
            return self.rig_endpoint(path, body)
        mode, code = rig.settle(site)
        if mode == "down":
            self.close_connection = True
        elif mode == "status":
            self.send_status(code)
        elif mode == "trickle":
            self.send_file(path, spread=code)
        else:
            self.send_file(path)

    def rig_endpoint(self, path, body):
        if path == "/__rig/report" and self.command == "POST":
            self.server.rig.report(self.server.site, body, self.headers)
            self.send_body(204, b"", None)
        elif path == "/__rig/rig.js":
            self.send_body(200, RIG_JS, "text/javascript; charset=utf-8")
        else:
            self.send_status(404)

    def send_status(self, code):
        text = "%d %s\n" % (code, self.responses.get(code, ("",))[0])
        self.send_body(code, text.encode(), "text/plain; charset=utf-8")

    def send_file(self, path, spread=0.0):
        site = self.server.site
        root = os.path.realpath(site.root)
        # Checked as written, before any link is followed: links in the pages are ours to follow.
        file = os.path.normpath(os.path.join(root, urllib.parse.unquote(path).lstrip("/")))
        if not (file == root or file.startswith(root + os.sep)):
            return self.send_status(404)
        if os.path.isdir(file):
            file = os.path.join(file, "index.html")
        if not os.path.isfile(file):
            return self.send_status(404)
        with open(file, "rb") as f:
            data = f.read()
        kind = mimetypes.guess_type(file)[0] or "application/octet-stream"
        if kind.startswith(TEXT_TYPES):
            for key, other in self.server.rig.sites.items():
                data = data.replace(b"{{RIG_SITE_%s_HOST}}" % key.upper().encode(),
                                    other.host.encode())
            data = data.replace(b"{{RIG_SITE}}", site.key.encode())
            kind += "; charset=utf-8"
        extra, code = [], 200
        if os.path.isfile(file + ".headers"):
            with open(file + ".headers") as f:
                extra = [line.split(":", 1) for line in f.read().splitlines() if ":" in line]
            code = next((int(value) for name, value in extra if name.strip().lower() == "status"), 200)
            extra = [(name, value) for name, value in extra if name.strip().lower() != "status"]
        self.send_body(code, data, kind, extra, spread)

    def send_body(self, code, data, kind, extra=(), spread=0.0):
        if code in NO_BODY_CODES:
            data = b""
        self.send_response(code)
        if kind and code not in NO_BODY_CODES:
            self.send_header("Content-Type", kind)
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name.strip(), value.strip())
        if code not in NO_BODY_CODES:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if spread <= 0 or not data:
            self.wfile.write(data)
            return
        # Trickle: the headers at once, then a piece about every TRICKLE_STEP seconds, the last
        # one when SECONDS have passed.
        pieces = max(1, min(len(data), int(spread / TRICKLE_STEP)))
        for index in range(pieces):
            time.sleep(spread / pieces)
            self.wfile.write(data[len(data) * index // pieces:len(data) * (index + 1) // pieces])
            self.wfile.flush()


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.dispatch()

    do_POST = do_GET

    def dispatch(self):
        rig = self.server.rig
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = [p for p in url.path.split("/") if p]
        try:
            if parts == ["sites"]:
                return self.reply(200, {s.key: s.describe() for s in rig.sites.values()})
            if len(parts) >= 3 and parts[0] == "sites" and self.command == "POST":
                site = rig.site(parts[1])
                rig.set_mode(site, parts[2], parts[3] if len(parts) > 3 else None)
                return self.reply(200, site.describe())
            if parts == ["requests"]:
                with rig.cond:
                    if "site" in query:
                        counts = rig.counts[rig.site(query["site"]).key]
                        return self.reply(200, counts.get(query.get("path", "/"), 0)
                                          if "path" in query else counts)
                    return self.reply(200, rig.counts)
            if parts == ["reports"]:
                with rig.cond:
                    key = rig.site(query["site"]).key if "site" in query else None
                    lines = [json.dumps(r) + "\n" for r in rig.reports
                             if key is None or r["site"] == key]
                return self.reply(200, "".join(lines), "application/jsonl")
            if parts == ["reset"] and self.command == "POST":
                rig.reset()
                return self.reply(200, "ok")
            self.reply(404, {"error": "unknown request " + url.path})
        except (KeyError, ValueError, IndexError) as error:
            self.reply(400, {"error": "bad request: %s" % error})

    def reply(self, code, value, kind="application/json"):
        data = (value if isinstance(value, str) else json.dumps(value)).encode()
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dir", required=True, help="rig folder: logs and the 'ready' mark")
    parser.add_argument("--cert", required=True, help="certificate chain (PEM)")
    parser.add_argument("--key", required=True, help="private key of the certificate (PEM)")
    parser.add_argument("--pages", required=True, help="folder with site-a/, site-b/ and site-c/")
    parser.add_argument("--site", action="append", required=True, metavar="KEY=HOST@ADDRESS")
    parser.add_argument("--control", required=True, metavar="ADDRESS:PORT")
    args = parser.parse_args()

    mimetypes.add_type("text/javascript", ".js")
    mimetypes.add_type("text/javascript", ".mjs")
    mimetypes.add_type("application/wasm", ".wasm")
    mimetypes.add_type("font/woff2", ".woff2")

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])

    sites = {}
    for site_arg in args.site:
        key, rest = site_arg.split("=", 1)
        host, address = rest.split("@", 1)
        sites[key] = Site(key, host, address, os.path.join(args.pages, "site-" + key))
    rig = Rig(args.dir, sites, context)
    rig.reset()
    for site in sites.values():
        rig.listen(site)

    address, port = args.control.rsplit(":", 1)
    control = http.server.ThreadingHTTPServer((address, int(port)), ControlHandler)
    control.daemon_threads = True
    control.rig = rig
    open(os.path.join(args.dir, "ready"), "w").close()
    control.serve_forever()


if __name__ == "__main__":
    main()
