#!/usr/bin/python3
"""The Ormel demo service: a small HTTPS server on loopback that plays the web service.

It serves the home page /ormel/login, a few pages under /ormel/ whose buttons call the
program's native commands, a sign-in detour under /ormel/sso/ through a stand-in identity
provider on another host, a root page outside the service paths, attachments under
/ormel/download/ (whole, broken half-way, and a page whose hidden frames of another origin
try to save files), and /ormel/e2e/redirect?to=<address>, which redirects to any address.

Run it by hand (scripts/run-demo.sh does):

    /usr/bin/python3 tools/demo-service/server.py --cert build/demo-tls/cert.pem \
        --key build/demo-tls/key.pem --port 8443

Tests import it and run it in-process, where it can also be switched between modes
(up, down, stall, 503, slow), drop chosen requests unanswered, keeps a log of every request,
serves pages whose script the test supplies and records what those pages report back:

    from server import DemoService
    svc = DemoService(cert, key, port=18443)
    svc.start()
    svc.set_mode("stall")
    ...
    svc.stop()

The server, its modes and what it records are here; the pages are in demo_pages.py (the
demo's own) and e2e_pages.py (those only the end-to-end tests use), both in the frame of
page_frame.py. Standard library only.
"""

from __future__ import annotations

import argparse
import errno
import json
import signal
import socket
import ssl
import sys
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler
from typing import Callable, Optional
from urllib.parse import parse_qs, urlsplit

import demo_pages
import e2e_pages
from page_frame import page as _page

MODES = ("up", "down", "reset", "stall", "503", "slow")

# Upper bounds, so a test that forgets to stop the service cannot leave a thread behind for long.
MAX_BODY = 1 << 20
MAX_DOWNLOAD = 64 << 20


def download_body(name: str, version: str, size: int) -> bytes:
    """The bytes of the demo attachment `name` in version `version`."""
    unit = f"{name} v{version}\n".encode("utf-8")
    return (unit * (size // len(unit) + 1))[:size]


def download_chunks(name: str, version: str, size: int):
    """download_body in pieces of about 1 MiB, for attachments too large to hold at once."""
    unit = f"{name} v{version}\n".encode("utf-8")
    piece = memoryview(unit * max(1, (1 << 20) // len(unit)))
    while size > 0:
        yield piece[:size]
        size -= len(piece)
HANDSHAKE_TIMEOUT = 10.0


@dataclass(frozen=True)
class Request:
    """One request as the service saw it. `t` is time.monotonic() when its head was read."""

    t: float
    method: str
    path: str  # path and query, as sent
    host: str  # the Host header
    mode: str  # the mode the service was in
    cache_control: str = ""  # the Cache-Control header: a reload says "max-age=0" or "no-cache"
    headers: tuple = ()  # every header as sent: (name, value) pairs, in order

    def header(self, name: str) -> Optional[str]:
        """The first header called `name` (any case), or None."""
        return next((v for n, v in self.headers if n.lower() == name.lower()), None)


@dataclass(frozen=True)
class Report:
    t: float
    case: str
    data: object
    origin: str  # the Origin header of the POST, or ""


@dataclass
class _State:
    mode: str = "up"
    stall_seconds: float = 20.0
    slow_seconds: float = 9.5
    requests: list = field(default_factory=list)
    reports: list = field(default_factory=list)
    cases: dict = field(default_factory=dict)  # case name -> (script text, extra response headers)
    injected: dict = field(default_factory=dict)  # path -> script text added to that page
    drops: dict = field(default_factory=dict)  # (method, path) -> requests still to drop
    spent: set = field(default_factory=set)  # one-time download tokens already answered


class DemoService:
    """The demo service on loopback. Thread-safe; every wait is bounded."""

    def __init__(
        self,
        cert: str,
        key: str,
        port: int = 0,
        addresses: tuple = ("127.0.0.1", "::1"),
        mode: str = "up",
    ) -> None:
        if mode not in MODES:
            raise ValueError(f"unknown mode {mode!r}")
        self._ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._ctx.load_cert_chain(cert, key)
        self._port = port
        self._addresses = addresses
        self._state = _State(mode=mode)
        self._cond = threading.Condition()
        self._stopping = threading.Event()
        self._listeners: list[_Listener] = []
        self._started = False
        self.verbose = False
        # The largest attachment served; a benchmark raises it.
        self.max_download = MAX_DOWNLOAD

    # ---- life ----
    @property
    def port(self) -> int:
        return self._port

    def start(self) -> "DemoService":
        self._started = True
        self._stopping.clear()
        if self._state.mode != "down":
            self._listen()
        return self

    def stop(self) -> None:
        self._stopping.set()
        with self._cond:
            self._cond.notify_all()
        self._close_listeners()
        self._started = False

    def __enter__(self) -> "DemoService":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    # ---- control ----
    def set_mode(self, mode: str, *, stall_seconds: Optional[float] = None,
                 slow_seconds: Optional[float] = None) -> None:
        """up: answers; down: not listening (connections are refused); reset: accepts each
        connection and closes it at once, before TLS (logged as method "TCP"); stall: reads each
        request and never answers, closing after stall_seconds; 503: answers everything with
        503; slow: answers after slow_seconds."""
        if mode not in MODES:
            raise ValueError(f"unknown mode {mode!r}")
        with self._cond:
            self._state.mode = mode
            if stall_seconds is not None:
                self._state.stall_seconds = stall_seconds
            if slow_seconds is not None:
                self._state.slow_seconds = slow_seconds
            self._cond.notify_all()
        if not self._started:
            return
        if mode == "down":
            self._close_listeners()
        elif not self._listeners:
            self._listen()

    @property
    def mode(self) -> str:
        with self._cond:
            return self._state.mode

    def add_case(self, case: str, script: str, headers: Optional[dict] = None) -> str:
        """Registers a page script; GET <any path>?case=<case> serves a page running it, with
        `headers` added to the response. Returns the query to append."""
        with self._cond:
            self._state.cases[case] = (script, dict(headers or {}))
        return f"?case={case}"

    def inject(self, path: str, script: str) -> None:
        """Adds a script to the service's own page at `path` (for example /ormel/login)."""
        with self._cond:
            self._state.injected[path] = script

    def drop_next(self, method: str, path: str, count: int = 1) -> None:
        """The next `count` requests of `method` on `path` (path and query, as sent) are read
        and then dropped: the connection closes without an answer."""
        with self._cond:
            self._state.drops[(method, path)] = count

    # ---- what happened ----
    def requests(self, predicate: Optional[Callable[[Request], bool]] = None) -> list:
        with self._cond:
            items = list(self._state.requests)
        return [r for r in items if predicate is None or predicate(r)]

    def wait_for_request(self, predicate: Callable[[Request], bool], timeout: float,
                         after: float = 0.0) -> Optional[Request]:
        """The first logged request at or after `after` (monotonic) that matches, waiting at
        most `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for r in self._state.requests:
                    if r.t >= after and predicate(r):
                        return r
                left = deadline - time.monotonic()
                if left <= 0 or self._stopping.is_set():
                    return None
                self._cond.wait(left)

    def reports(self, case: Optional[str] = None) -> list:
        with self._cond:
            return [r for r in self._state.reports if case is None or r.case == case]

    def wait_for_report(self, case: str, timeout: float, count: int = 1) -> list:
        """The first `count` reports of `case`; fewer if the time runs out."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                got = [r for r in self._state.reports if r.case == case]
                left = deadline - time.monotonic()
                if len(got) >= count or left <= 0 or self._stopping.is_set():
                    return got[:count]
                self._cond.wait(left)

    # ---- internals, used by the handler ----
    def _log(self, method: str, path: str, host: str, cache_control: str = "", headers: tuple = ()) -> str:
        with self._cond:
            mode = self._state.mode
            self._state.requests.append(Request(time.monotonic(), method, path, host, mode, cache_control,
                                                headers))
            self._cond.notify_all()
            return mode

    def _spend(self, token: str) -> bool:
        """Whether `token` is still unused; it is used from now on."""
        with self._cond:
            fresh = token not in self._state.spent
            self._state.spent.add(token)
            return fresh

    def _take_drop(self, method: str, path: str) -> bool:
        with self._cond:
            left = self._state.drops.get((method, path), 0)
            if left > 0:
                self._state.drops[(method, path)] = left - 1
            return left > 0

    def _report(self, case: str, data: object, origin: str) -> None:
        with self._cond:
            self._state.reports.append(Report(time.monotonic(), case, data, origin))
            self._cond.notify_all()

    def _snapshot(self) -> _State:
        with self._cond:
            s = self._state
            return _State(mode=s.mode, stall_seconds=s.stall_seconds, slow_seconds=s.slow_seconds,
                          cases=dict(s.cases), injected=dict(s.injected))

    def _wait_stopping(self, seconds: float) -> None:
        self._stopping.wait(seconds)

    def _listen(self) -> None:
        listeners = []
        for addr in self._addresses:
            family = socket.AF_INET6 if ":" in addr else socket.AF_INET
            try:
                sock = socket.socket(family, socket.SOCK_STREAM)
            except OSError:
                continue  # no IPv6 here
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            try:
                sock.bind((addr, self._port))
            except OSError as e:
                sock.close()
                if family == socket.AF_INET6 and e.errno in (99, 97):  # no ::1 here
                    continue
                for lst in listeners:
                    lst.close()
                raise
            sock.listen(64)
            if self._port == 0:
                self._port = sock.getsockname()[1]
            listeners.append(_Listener(self, sock))
        if not listeners:
            raise OSError("no loopback address to listen on")
        self._listeners = listeners
        for lst in listeners:
            lst.start()

    def _close_listeners(self) -> None:
        listeners, self._listeners = self._listeners, []
        for lst in listeners:
            lst.close()


class _Listener:
    """Accepts on one socket; each connection gets a thread that does TLS and one request."""

    def __init__(self, svc: DemoService, sock: socket.socket) -> None:
        self.svc = svc
        self.sock = sock
        self.closed = threading.Event()
        self.thread = threading.Thread(target=self._run, name="demo-accept", daemon=True)

    def start(self) -> None:
        self.thread.start()

    def close(self) -> None:
        self.closed.set()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join(timeout=5)

    def _run(self) -> None:
        self.sock.settimeout(0.2)
        while not self.closed.is_set():
            try:
                conn, peer = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn, peer), name="demo-conn",
                             daemon=True).start()

    def _serve(self, conn: socket.socket, peer) -> None:
        if self.svc.mode == "reset":
            self.svc._log("TCP", "", "")
            conn.close()
            return
        conn.settimeout(HANDSHAKE_TIMEOUT)
        try:
            tls = self.svc._ctx.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()
            return
        try:
            _Handler(tls, peer, self.svc)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection: a mode switch applies at once
    server_version = "OrmelDemo/0.1"
    server: DemoService

    def log_message(self, format, *args) -> None:  # noqa: A002 - http.server's signature
        if getattr(self.server, "verbose", False):
            sys.stderr.write("demo-service: %s\n" % (format % args))

    def do_HEAD(self) -> None:
        self._handle(head=True)

    def do_GET(self) -> None:
        self._handle(head=False)

    def do_POST(self) -> None:
        self._handle(head=False)

    def _handle(self, head: bool) -> None:
        svc = self.server
        mode = svc._log(self.command, self.path, self.headers.get("Host", ""),
                        self.headers.get("Cache-Control", ""), tuple(self.headers.items()))
        if svc._take_drop(self.command, self.path):
            self.close_connection = True
            return
        state = svc._snapshot()
        if mode == "stall":
            svc._wait_stopping(state.stall_seconds)
            self.close_connection = True
            return
        if mode == "slow":
            svc._wait_stopping(state.slow_seconds)
        if mode == "503":
            self._send(503, _page("Ormel is unavailable", "<p>The service is down for maintenance.</p>"),
                       head)
            return
        url = urlsplit(self.path)
        if self.command == "POST":
            self._post(url.path)
            return
        if url.path in ("/ormel/download/file", "/ormel/download/broken", "/ormel/download/slow"):
            self._download(url.path, parse_qs(url.query), head)
            return
        status, body, extra = _route(url.path, parse_qs(url.query), self.headers.get("Host", ""),
                                     state)
        self._send(status, body, head, extra)

    def _post(self, path: str) -> None:
        if path == "/ormel/e2e/slow":
            # A request the page has in flight for a while: answered after 2 s.
            try:
                length = int(self.headers.get("Content-Length", "0"))
            except ValueError:
                length = 0
            self.rfile.read(max(0, min(length, MAX_BODY)))
            self.server._wait_stopping(2.0)
            self._send(200, b'{"late": true}', False,
                       {"Content-Type": "application/json", "Access-Control-Allow-Origin": "*"})
            return
        if path != "/ormel/e2e/report":
            self._send(404, _page("Not found", "<p>Nothing here.</p>"), False)
            return
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if not 0 <= length <= MAX_BODY:
            self._send(400, b"bad length", False, {"Content-Type": "text/plain"})
            return
        raw = self.rfile.read(length)
        try:
            msg = json.loads(raw)
            case, data = msg["case"], msg.get("data")
            if not isinstance(case, str):
                raise TypeError
        except (ValueError, KeyError, TypeError):
            self._send(400, b"bad report", False, {"Content-Type": "text/plain"})
            return
        self.server._report(case, data, self.headers.get("Origin", ""))
        # Pages of another origin report too; they may read the answer.
        self._send(204, b"", False, {"Access-Control-Allow-Origin": "*"})

    def _download(self, path: str, query: dict, head: bool) -> None:
        """An attachment named by `name` whose bytes `download_body` gives. The broken one
        promises them all, sends half, waits `hold` seconds (2 unless said, 30 at most) and
        hangs up; the slow one sends them in 20 pieces over `seconds` (at most 120). `status`
        answers with that status instead of 200, the attachment all the same; `cookie`
        (name=value) answers 403 to a request that does not send it; `once` (a token) answers
        410 to every request with that token but the first, as a one-time link does."""
        name = (query.get("name") or ["download.bin"])[0]
        version = (query.get("v") or ["1"])[0]
        try:
            size = max(0, min(int((query.get("size") or ["4096"])[0]), self.server.max_download))
            status = int((query.get("status") or ["200"])[0])
            hold = max(0.0, min(float((query.get("hold") or ["2"])[0]), 30.0))
        except ValueError:
            size, status, hold = 4096, 200, 2.0
        needed = (query.get("cookie") or [""])[0]
        sent = [c.strip() for c in self.headers.get("Cookie", "").split(";")]
        if needed and needed not in sent:
            self._send(403, _page("Forbidden", "<p>Sign in first.</p>"), head)
            return
        once = (query.get("once") or [""])[0]
        if once and not self.server._spend(once):
            self._send(410, _page("Gone", "<p>This link has been used.</p>"), head)
            return
        quoted = name.replace("\\", "\\\\").replace('"', '\\"')
        self.send_response(status if 200 <= status <= 599 else 500)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", f'attachment; filename="{quoted}"')
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        if path == "/ormel/download/file":
            for piece in download_chunks(name, version, size):
                self.wfile.write(piece)
            return
        body = download_body(name, version, size)
        if path == "/ormel/download/slow":
            try:
                seconds = min(max(float((query.get("seconds") or ["20"])[0]), 0.0), 120.0)
            except ValueError:
                seconds = 20.0
            pieces = 20
            step = -(-len(body) // pieces)
            try:
                for i in range(0, len(body), step):
                    self.wfile.write(body[i:i + step])
                    self.wfile.flush()
                    self.server._wait_stopping(seconds / pieces)
                    if self.server._stopping.is_set():
                        break
            except OSError:
                pass  # the program cancelled it
            self.close_connection = True
            return
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        self.server._wait_stopping(hold)
        self.close_connection = True

    def _send(self, status: int, body: bytes, head: bool, extra: Optional[dict] = None) -> None:
        self.send_response(status)
        headers = {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}
        headers.update(extra or {})
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if not head and body:
            self.wfile.write(body)


# ---- pages ----

def _route(path: str, query: dict, host_header: str, state: _State) -> tuple:
    """(status, body, extra headers) for a GET."""
    inject = state.injected.get(path, "")
    return (e2e_pages.route(path, query, host_header, state.cases, inject)
            or demo_pages.route(path, query, host_header, inject))


def main(argv: list) -> int:
    ap = argparse.ArgumentParser(description="The Ormel demo service on loopback.")
    ap.add_argument("--cert", required=True, help="certificate (PEM), e.g. build/demo-tls/cert.pem")
    ap.add_argument("--key", required=True, help="private key (PEM), e.g. build/demo-tls/key.pem")
    ap.add_argument("--port", type=int, default=8443)
    ap.add_argument("--mode", choices=MODES, default="up")
    ap.add_argument("--verbose", action="store_true", help="log every request to stderr")
    args = ap.parse_args(argv)
    svc = DemoService(args.cert, args.key, port=args.port, mode=args.mode)
    svc.verbose = args.verbose
    try:
        svc.start()
    except OSError as e:
        # One line a person can act on, not a traceback.
        print(f"demo service: cannot listen on port {args.port}: {e.strerror or e}", file=sys.stderr)
        return 3 if e.errno == errno.EADDRINUSE else 1
    print(f"demo service: https://localhost:{svc.port}/ormel/login ({args.mode})", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    svc.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
