"""Fixtures of the end-to-end tests: the build under test, a private desktop per test module,
a fresh home folder and the demo service per test, and the program started in them."""

from __future__ import annotations

import fcntl
import sys
import tempfile
import time
from pathlib import Path

import pytest

from harness import REPO, App, Build, Desktop, NotifyServer, TrayHost, copy_artifact, new_home

sys.path.insert(0, str(REPO / "tools" / "demo-service"))
from server import DemoService  # noqa: E402


@pytest.fixture(scope="session")
def build() -> Build:
    b = Build.find()
    if not b.program.exists():
        pytest.fail(f"{b.program} is not built")
    return b


PORT_LOCK_WAIT = 30 * 60


@pytest.fixture(scope="session", autouse=True)
def service_port_lock(build):
    """One test run at a time per service port on this machine. The program probes its
    service port from its first second, so two runs on one port (two build folders with the
    same setting, or ctest in two checkouts) would answer each other's probes."""
    path = Path(tempfile.gettempdir()) / f"ormel-e2e-port-{build.service_port}.lock"
    with open(path, "a") as f:
        deadline = time.monotonic() + PORT_LOCK_WAIT
        while True:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    pytest.fail(f"another test run held {path} for {PORT_LOCK_WAIT} s")
                time.sleep(0.5)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    d = Desktop(tmp_path_factory.mktemp("desktop")).start()
    try:
        yield d
    finally:
        d.stop()


@pytest.fixture
def home(tmp_path) -> Path:
    return new_home(tmp_path, "user")


@pytest.fixture
def service(build):
    """The demo service on the build's service port, up; a test switches its mode."""
    svc = DemoService(str(build.cert), str(build.key), port=build.service_port).start()
    try:
        yield svc
    finally:
        svc.stop()


@pytest.fixture
def launch(request, desktop, build, home):
    """launch(*args, env=None, home=None) starts the program; every run is ended at teardown
    and its standard error kept as an artifact."""
    apps = []

    def start(*args, env=None, home_dir=None, name=None) -> App:
        app = App(desktop, build, home_dir or home, args, env,
                  name=name or f"app{len(apps)}").start()
        apps.append(app)
        return app

    yield start
    for app in apps:
        app.stop()
        copy_artifact(app.stderr_path, f"{request.node.name}.{app.name}.stderr.txt")


@pytest.fixture
def tray(desktop, tmp_path):
    """A tray host on the session bus, started before the program so it finds a watcher."""
    host = TrayHost(desktop, tmp_path / "tray.log")
    try:
        yield host
    finally:
        host.stop()
        copy_artifact(tmp_path / "tray.log", "last-tray.log")


@pytest.fixture
def notifications(desktop, tmp_path):
    """A notification server on the session bus."""
    server = NotifyServer(desktop, tmp_path / "notify.log")
    try:
        yield server
    finally:
        server.stop()
