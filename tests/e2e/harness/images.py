"""Colours of screenshots, read through ImageMagick."""

from __future__ import annotations

import re
import subprocess
from pathlib import Path


def colour_histogram(png: Path) -> dict:
    """{(r, g, b): pixel count} of an image, through ImageMagick."""
    out = subprocess.run(["convert", str(png), "-alpha", "off", "-depth", "8", "-format", "%c",
                          "histogram:info:-"], capture_output=True, text=True, timeout=60,
                         check=True).stdout
    hist = {}
    for m in re.finditer(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", out, re.M):
        hist[(int(m.group(2)), int(m.group(3)), int(m.group(4)))] = int(m.group(1))
    return hist


def hex_rgb(text: str) -> tuple:
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def near(a: tuple, b: tuple, tolerance: int) -> bool:
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def pixels_near(hist: dict, colour: tuple, tolerance: int) -> int:
    return sum(n for c, n in hist.items() if near(c, colour, tolerance))
