"""The Wine set-up the other tests stand on: a fresh prefix with the settings of
scripts/wine-run.sh, exit statuses passed on, and drawing only on the test's own X server,
with windows placed where the program puts them."""

from __future__ import annotations

import pytest

from winetest import end_process, program, wait_until


def test_fresh_prefix_has_the_settings(prefix):
    assert prefix.reg_query(r"HKCU\Software\Wine\X11 Driver", "Managed") == "N"
    assert prefix.reg_query(r"HKCU\Software\Wine\Drivers", "Graphics") == "x11,null"
    assert prefix.reg_query(r"HKCU\Software\Ormel-test-absent") is None
    assert prefix.appdata().is_dir()


@pytest.mark.parametrize("status", [0, 7, 255, 300])
def test_exit_status_keeps_its_low_byte(prefix, status):
    r = prefix.wine("cmd", "/c", f"exit {status}")
    assert r.returncode == status & 0xFF


def test_window_drawn_on_the_test_display_where_it_was_put(display_prefix, xvfb, tmp_path):
    box = (120, 90, 200, 150)
    log = tmp_path / "show_window.log"
    proc = display_prefix.spawn(program("show_window.exe"), [*map(str, box), "12ab56", "60"], log=log)
    try:
        assert wait_until(lambda: b"shown" in log.read_bytes(), 60), log.read_bytes()
        # Painting follows showing; wait for the colour rather than for a fixed time.
        seen = {}

        def painted() -> bool:
            seen.clear()
            seen.update(xvfb.colours(tmp_path / "screen.png", box))
            return seen.get((0x12, 0xAB, 0x56), 0) == box[2] * box[3]

        assert wait_until(painted, 30), seen
        # One pixel outside on each side, nothing of the window.
        around = xvfb.colours(tmp_path / "around.png", (box[0] - 1, box[1] - 1, box[2] + 2, box[3] + 2))
        assert around[(0x12, 0xAB, 0x56)] == box[2] * box[3]
    finally:
        end_process(proc)
