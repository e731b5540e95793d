"""The build under test: where its program is and what it was configured with."""

from __future__ import annotations

import os
import re
from dataclasses import dataclass
from pathlib import Path

from .common import REPO


@dataclass(frozen=True)
class Build:
    dir: Path
    program: Path
    service_host: str  # as configured, e.g. "localhost:18443"
    identifier: str
    cert: Path
    key: Path
    cert_hosts: tuple = ()  # the hosts the build trusts the demo certificate for

    @property
    def service_hostname(self) -> str:
        return self.service_host.rsplit(":", 1)[0] if ":" in self.service_host else self.service_host

    @property
    def service_port(self) -> int:
        return int(self.service_host.rsplit(":", 1)[1]) if ":" in self.service_host else 443

    @property
    def home_url(self) -> str:
        return f"https://{self.service_host}/ormel/login"

    @staticmethod
    def find() -> "Build":
        """The build named by ORMEL_E2E_BUILD_DIR (ctest sets it), else build-test."""
        d = Path(os.environ.get("ORMEL_E2E_BUILD_DIR", REPO / "build-test")).resolve()
        cache = {}
        text = (d / "CMakeCache.txt").read_text(encoding="utf-8")
        for m in re.finditer(r"^(ORMEL_\w+):\w+=(.*)$", text, re.M):
            cache[m.group(1)] = m.group(2)
        return Build(
            dir=d,
            program=d / "src" / "ormel-desktop",
            service_host=cache.get("ORMEL_SERVICE_HOST", "localhost:8443"),
            identifier=cache.get("ORMEL_APP_IDENTIFIER", "com.pellimar.ormel"),
            cert=d / "demo-tls" / "cert.pem",
            key=d / "demo-tls" / "key.pem",
            cert_hosts=tuple(h for h in cache.get("ORMEL_DEMO_CERT_HOSTS", "").split(";") if h)
            if cache.get("ORMEL_TRUST_DEMO_CERT", "ON").upper() in ("ON", "TRUE", "1", "YES") else (),
        )
