"""Fixtures of the tests under Wine: a fresh prefix per test, an X server where a test draws."""

from __future__ import annotations

import pytest

from winetest import Prefix, Xvfb


@pytest.fixture
def prefix(tmp_path):
    """A fresh Wine prefix without a display (the null graphics driver)."""
    p = Prefix(tmp_path / "prefix").start()
    try:
        yield p
    finally:
        p.stop()


@pytest.fixture
def xvfb(tmp_path):
    x = Xvfb(tmp_path / "xvfb").start()
    try:
        yield x
    finally:
        x.stop()


@pytest.fixture
def display_prefix(tmp_path, xvfb):
    """A fresh Wine prefix drawing on this test's own X server."""
    p = Prefix(tmp_path / "prefix", display=xvfb.display).start()
    try:
        yield p
    finally:
        p.stop()
