"""X11 client messages to the window manager (close, maximize), which no installed tool sends."""

from __future__ import annotations

import ctypes
import ctypes.util
from typing import Sequence


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def send_wm_message(display: str, wid: int, message_type: bytes, data: Sequence) -> None:
    """Sends the window manager a client message about `wid`, as a pager or taskbar does.
    `data` holds up to five items: numbers, or atom names (bytes) that are interned here.
    https://specifications.freedesktop.org/wm-spec/latest/ar01s03.html"""
    x = _xlib()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.send_event = 1
        ev.xclient.window = wid
        ev.xclient.message_type = x.XInternAtom(dpy, message_type, 0)
        ev.xclient.format = 32
        for k, item in enumerate(data):
            ev.xclient.data[k] = x.XInternAtom(dpy, item, 0) if isinstance(item, bytes) else item
        x.XSendEvent(dpy, x.XDefaultRootWindow(dpy), 0, _SUBSTRUCTURE_MASKS, ctypes.byref(ev))
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


def send_close_request(display: str, wid: int) -> None:
    """Asks the window manager to close the window (_NET_CLOSE_WINDOW, as a taskbar or the
    title bar's close button does); openbox then sends the client WM_DELETE_WINDOW, which
    GTK turns into delete-event. Nothing is destroyed by this call itself.
    https://specifications.freedesktop.org/wm-spec/latest/ar01s04.html#id-1.5.2"""
    # timestamp CurrentTime; source 2: a pager or taskbar, i.e. the user
    send_wm_message(display, wid, b"_NET_CLOSE_WINDOW", [0, 2])
