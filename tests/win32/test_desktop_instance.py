"""The single-instance handshake between two real processes under Wine: the named mutex, the
receiver window found by class and title, one WM_COPYDATA with the payload's exact bytes,
and the second launch's exit status 0."""

from __future__ import annotations

import time

import pytest

import desktop_probe
from desktop_probe import PROBE, windows_path
from winetest import end_process, wait_until

IDENTIFIER = "com.pellimar.ormel.instance-test"


class FirstInstance:
    """The probe as the first instance: it records each frame it receives raw ("frame
    <format> <hex payload>") and each second-launch callback ("callback <hex cwd> <count>
    <hex arg>..."), and quits when a launch forwards --probe-stop."""

    def __init__(self, prefix, folder, listen_delay_ms: int = 0):
        self.prefix = prefix
        folder.mkdir(parents=True, exist_ok=True)
        self.record = folder / "record.txt"
        self.record.write_bytes(b"")
        self.log = folder / "first.log"
        env = {"ORMEL_PROBE_INSTANCE": IDENTIFIER, "ORMEL_PROBE_RECORD": windows_path(self.record)}
        if listen_delay_ms:
            env["ORMEL_PROBE_LISTEN_DELAY_MS"] = str(listen_delay_ms)
        self.proc = prefix.spawn(desktop_probe.probe(), env=env, log=self.log)

    def wait_claimed(self) -> None:
        assert wait_until(lambda: b"claimed" in self.record.read_bytes(), 60), self.log.read_bytes()

    def wait_ready(self) -> None:
        assert wait_until(lambda: b"first" in self.log.read_bytes(), 60), self.log.read_bytes()

    def entries(self, kind: str) -> list:
        return [line.split(" ")[1:] for line in self.record.read_text().splitlines() if line.startswith(kind + " ")]

    def frames(self) -> list:
        return [(int(fmt), bytes.fromhex(payload)) for fmt, payload in self.entries("frame")]

    def callbacks(self) -> list:
        out = []
        for fields in self.entries("callback"):
            cwd, count, args = fields[0], int(fields[1]), fields[2:]
            assert len(args) == count
            out.append((bytes.fromhex(cwd).decode(), [bytes.fromhex(a).decode() for a in args]))
        return out

    def stop(self) -> int:
        launch(self.prefix, ["--probe-stop"])
        try:
            return self.proc.wait(60)
        finally:
            end_process(self.proc)


def launch(prefix, args, cwd=None):
    return desktop_probe.run(prefix, *args, env={"ORMEL_PROBE_INSTANCE": IDENTIFIER}, cwd=cwd)


@pytest.fixture
def first(prefix, tmp_path):
    f = FirstInstance(prefix, tmp_path)
    f.wait_ready()
    yield f
    end_process(f.proc)


def test_second_launches_hand_over_their_exact_bytes_and_exit_0(prefix, tmp_path, first):
    folder = tmp_path / "launched from é"
    folder.mkdir()
    cwd = windows_path(folder)
    argv0 = windows_path(desktop_probe.probe())
    cases = [
        [],  # no arguments: the directory, one zero byte and the program path
        ["--hidden"],
        ["", "ü ö/ß \u4e2d\U0001F600", "a|b", "--flag=x y"],  # an empty argument stays in the list
    ]
    for args in cases:
        second = launch(prefix, args, cwd=folder)
        assert second.returncode == 0, second
        assert desktop_probe.lines(second) == []  # found, sent, answered: no warning
    expected = [b"\0".join([cwd.encode()] + [a.encode() for a in [argv0] + args]) for args in cases]
    assert first.frames() == [(1543, payload) for payload in expected]
    assert first.callbacks() == [(cwd, [argv0] + args) for args in cases]
    assert first.proc.poll() is None
    assert first.stop() == 0


def test_second_launches_at_once_are_served_one_by_one(prefix, first):
    seconds = [prefix.spawn(desktop_probe.probe(), [f"--at-once={i}"], env={"ORMEL_PROBE_INSTANCE": IDENTIFIER})
               for i in range(6)]
    try:
        assert [p.wait(60) for p in seconds] == [0] * 6
    finally:
        for p in seconds:
            end_process(p)
    assert sorted(args[1] for _, args in first.callbacks()) == [f"--at-once={i}" for i in range(6)]
    assert first.stop() == 0


def test_a_receiver_that_does_not_answer_in_time_is_left_with_the_warning(prefix, first):
    second = launch(prefix, ["--probe-hang"])
    assert second.returncode == 0, second
    lines = desktop_probe.lines(second)
    assert len(lines) == 1 and lines[0].startswith(
        "warning single_instance failed to forward arguments to the running instance within 10000ms (error "), lines
    assert lines[0].endswith(")") and int(lines[0].rsplit("(error ", 1)[1][:-1]) != 0


def test_receiver_answers_every_message_and_decodes_both_formats(prefix, first):
    cases = [
        # dwData, payload, what the callback gets (None: not called)
        (1542, b"C:\\dir|one|two\0ignored|bytes", ("C:\\dir", ["one", "two"])),
        (1542, b"C:\\dir|trailing|", ("C:\\dir", ["trailing", ""])),
        (1543, b"", ("", [])),
        (1543, b"D:\\x\0bad \xff byte", ("D:\\x", ["bad \ufffd byte"])),
        (7, b"C:\\dir\0never", None),
    ]
    for data, payload, _ in cases:
        sent = desktop_probe.run(prefix, "copydata", IDENTIFIER, str(data), payload.hex())
        assert desktop_probe.answer(sent, "answer") == "1", sent
    # No data pointer at all reads as an empty payload.
    sent = desktop_probe.run(prefix, "copydata", IDENTIFIER, "1543", "", "null")
    assert desktop_probe.answer(sent, "answer") == "1", sent
    expected = [called for _, _, called in cases if called is not None] + [("", [])]
    assert first.callbacks() == expected
    assert first.stop() == 0


def test_a_first_instance_still_starting_is_waited_for(prefix, tmp_path):
    # The mutex is claimed, the window comes 600 ms later: within the second launch's search.
    f = FirstInstance(prefix, tmp_path, listen_delay_ms=600)
    try:
        f.wait_claimed()
        second = launch(prefix, ["--late"])
        assert second.returncode == 0, second
        assert [args[1:] for _, args in f.callbacks()] == [["--late"]]
        assert f.stop() == 0
    finally:
        end_process(f.proc)


def test_no_receiver_window_gives_up_with_the_warning_and_exits_0(prefix, tmp_path):
    f = FirstInstance(prefix, tmp_path, listen_delay_ms=20000)
    try:
        f.wait_claimed()
        started = time.monotonic()
        second = launch(prefix, ["--lost"])
        assert second.returncode == 0, second
        assert desktop_probe.lines(second) == [
            "warning single_instance detected an existing instance mutex, but the target window was not found "
            "within 1000ms"]
        # The search is 40 attempts 25 ms apart, not given up at once.
        assert time.monotonic() - started >= 0.9
        assert f.callbacks() == []
    finally:
        end_process(f.proc)


def test_the_names_are_free_once_the_first_instance_has_ended(prefix, tmp_path):
    f = FirstInstance(prefix, tmp_path)
    f.wait_ready()
    assert f.stop() == 0
    again = FirstInstance(prefix, tmp_path / "again")
    try:
        again.wait_ready()
        assert again.stop() == 0
    finally:
        end_process(again.proc)


def test_a_mutex_that_cannot_be_made_ends_the_launch_with_status_1(prefix):
    # No instance runs, and the name is an event's: this launch must not run as a first one.
    taken = desktop_probe.run(prefix, "--taken",
                              env={"ORMEL_PROBE_INSTANCE": IDENTIFIER, "ORMEL_PROBE_NAME_TAKEN": "1"})
    assert taken.returncode == 1, taken
    assert b"cannot claim the single-instance lock" in taken.stderr, taken
    assert "first" not in desktop_probe.lines(taken)
