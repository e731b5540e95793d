"""The window-state file in the roaming application-data folder of Wine's profile:
%APPDATA%\\<identifier>\\.window-state.json, written in its exact layout, replaced whole, and
read back by the next run's restore."""

from __future__ import annotations

import json

import desktop_probe



def state_file(prefix):
    return desktop_probe.stored_file(prefix, ".window-state.json")


def window_state(prefix, *args):
    result = desktop_probe.run(prefix, "window-state", *args)
    assert result.returncode == 0, result
    assert desktop_probe.answer(result, "file") == desktop_probe.stored_location(prefix, ".window-state.json")
    return result


def restored(prefix):
    return desktop_probe.answer(window_state(prefix, "restore"), "restored").split()


def test_saved_at_exit_and_restored_by_the_next_run(prefix):
    assert not state_file(prefix).parent.exists()
    # No file: the window is shown and focused as it was created.
    assert restored(prefix) == ["main.show", "main.focus"]
    window_state(prefix, "save", "-100", "50", "900", "700", "0", "0")
    assert state_file(prefix).read_bytes() == (
        b'{\n  "main": {\n    "width": 900,\n    "height": 700,\n    "x": -100,\n    "y": 50,\n'
        b'    "prev_x": 0,\n    "prev_y": 0,\n    "maximized": false,\n    "visible": false,\n'
        b'    "decorated": true,\n    "fullscreen": false\n  }\n}')
    assert [p.name for p in state_file(prefix).parent.iterdir()] == [".window-state.json"]
    # Hidden at exit: restored hidden; the position lies on the monitor at (0, 0) by one corner.
    assert restored(prefix) == ["main.set_decorations:1", "main.set_outer_position:-100,50",
                                "main.set_inner_size:900x700", "main.keep_in_work_area", "main.set_fullscreen:0"]


def test_a_damaged_file_is_ignored_and_then_replaced(prefix):
    state_file(prefix).parent.mkdir(parents=True)
    state_file(prefix).write_bytes(b'{"main": {"width": 1}}')
    assert restored(prefix) == ["main.show", "main.focus"]
    window_state(prefix, "save", "10", "20", "640", "480", "1", "1")
    record = json.loads(state_file(prefix).read_bytes())["main"]
    # Maximized at exit: the size and position it had before are kept.
    assert record == {"width": 1200, "height": 800, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                      "maximized": True, "visible": True, "decorated": True, "fullscreen": False}
    assert [p.name for p in state_file(prefix).parent.iterdir()] == [".window-state.json"]
    assert restored(prefix)[-3:] == ["main.set_fullscreen:0", "main.show", "main.focus"]
    assert "main.maximize" in restored(prefix)
