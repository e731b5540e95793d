"""Several host names on one machine: an HTTP CONNECT proxy on loopback; and a listener that
records who connects."""

from __future__ import annotations

import select
import socket
import threading
import time


class ConnectProxy:
    """An HTTP CONNECT proxy on loopback for host names this machine does not resolve
    (sub.localhost, say). It tunnels only the names it was given, each to a loopback port,
    and refuses every other request, so no traffic leaves the machine. The program reaches it
    through the standard https_proxy variable, which GIO's proxy resolver honours."""

    def __init__(self, routes: dict) -> None:
        self.routes = dict(routes)  # "sub.localhost:18443" -> ("127.0.0.1", 18443)
        self.log: list = []
        self._sock = socket.socket()
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self._closed = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    def _run(self) -> None:
        self._sock.settimeout(0.2)
        while not self._closed.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn) -> None:
        conn.settimeout(10)
        upstream = None
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk or len(head) > 16384:
                    return
                head += chunk
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            self.log.append(line)
            parts = line.split()
            if len(parts) != 3 or parts[0] != "CONNECT" or parts[1] not in self.routes:
                conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection(self.routes[parts[1]], timeout=10)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            ends = [conn, upstream]
            deadline = time.monotonic() + 120
            while not self._closed.is_set() and time.monotonic() < deadline:
                readable, _, _ = select.select(ends, [], [], 0.5)
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is conn else conn).sendall(data)
        except OSError:
            pass
        finally:
            conn.close()
            if upstream is not None:
                upstream.close()

    def close(self) -> None:
        self._closed.set()
        self._sock.close()


class ConnectionRecorder:
    """A TCP listener on loopback that only records who connects, and when."""

    def __init__(self) -> None:
        self.connections: list = []
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self.port = self._sock.getsockname()[1]
        self._closed = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self) -> None:
        while not self._closed.is_set():
            try:
                conn, peer = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections.append((time.monotonic(), peer))
            conn.close()

    def close(self) -> None:
        self._closed.set()
        self._thread.join(timeout=5)
        self._sock.close()
