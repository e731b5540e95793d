"""The end-to-end harness: a private desktop session and the real program inside it.

One job per module; `from harness import ...` reaches all of them.
  common           the tree's folders, time limits, bounded waits, ending processes, artifacts
  build            the build under test and its configuration
  session          Xvfb + openbox + a private session bus (Desktop), fresh home folders
  xclient          X11 client messages to the window manager (close, maximize)
  app              one run of the program (App)
  images           screenshot colours
  desktop_entries  desktop entries and default-application lists
  url_recorder     a recorder as the default browser
  dbus_clients     test programs on the session bus (NotifyServer, TrayHost, FileManager), bus_call
  proxy            an HTTP CONNECT proxy on loopback for extra host names, a connection recorder
  wayland          a Wayland session (weston headless or on X11, mutter headless): WaylandDesktop
"""

from .app import App
from .build import Build
from .common import (ARTIFACTS, E2E_DIR, EXIT_TIMEOUT, REPO, START_TIMEOUT, WINDOW_TIMEOUT, _alive,
                     _children, _kill_pid, _read_line, _read_lines, _stop, copy_artifact, tied,
                     wait_until)
from .dbus_clients import BusFixture, FileManager, NotifyServer, TrayHost, bus_call
from .desktop_entries import WEB_SCHEMES, _system_url_handlers, write_desktop_entry, write_mimeapps
from .images import colour_histogram, hex_rgb, near, pixels_near
from .proxy import ConnectionRecorder, ConnectProxy
from .session import Desktop, _session_processes, home_env, new_home
from .url_recorder import install_url_handler, opened_urls
from .wayland import (WaylandDesktop, quit_through_tray, state_path, unexpected_criticals,
                      write_state_record)
from .xclient import send_close_request, send_wm_message
