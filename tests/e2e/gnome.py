"""A headless GNOME Shell's own ways in (tests/support/with-gnome, which opens them): its
JavaScript through Eval, its screen through its screenshot service, and keys through mutter's
remote-desktop service. Needs Debian's python3-gi."""
import json
import os
import subprocess
import tempfile

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from keycodes import KeyPresser  # noqa: E402
from screen import Shot  # noqa: E402


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def shell_eval(source):
    """The value of a JavaScript expression (or the last statement) inside the shell."""
    ok, value = bus().call_sync(
        "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
        GLib.Variant("(s)", (source,)), GLib.VariantType("(bs)"), Gio.DBusCallFlags.NONE,
        10_000, None).unpack()
    assert ok, value
    return json.loads(value) if value else None


def screenshot():
    """The whole screen as the shell composites it."""
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "shot.png")
        bus().call_sync("org.gnome.Shell", "/org/gnome/Shell/Screenshot",
                        "org.gnome.Shell.Screenshot", "Screenshot",
                        GLib.Variant("(bbs)", (False, False, png)), GLib.VariantType("(bs)"),
                        Gio.DBusCallFlags.NONE, 10_000, None)
        ppm = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True,
                             check=True).stdout
    return Shot(ppm=ppm)


def work_area():
    """The primary monitor's work area (below the top bar): x, y, width, height."""
    return shell_eval("const a = global.workspace_manager.get_active_workspace()"
                      ".get_work_area_for_monitor(global.display.get_primary_monitor());"
                      "[a.x, a.y, a.width, a.height]")


def windows():
    """Every window the shell manages: title, class, frame (x, y, width, height), whether it
    has the focus and whether it is kept above, in stacking order from the bottom."""
    return shell_eval(
        "global.display.sort_windows_by_stacking(global.display.list_all_windows()).map(w => {"
        "const r = w.get_frame_rect(); return {title: w.get_title(), class: w.get_wm_class(),"
        "frame: [r.x, r.y, r.width, r.height], focus: w.has_focus(), above: w.is_above()}; })")


class Keys(KeyPresser):
    """Keys pressed through one mutter remote-desktop session, which lives as long as this
    connection."""

    def __init__(self):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            os.environ["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.session = self.call("/org/gnome/Mutter/RemoteDesktop",
                                 "org.gnome.Mutter.RemoteDesktop", "CreateSession", None)[0]
        self.call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", "Start", None)

    def call(self, path, interface, method, parameters):
        reply = self.connection.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface,
                                          method, parameters, None, Gio.DBusCallFlags.NONE,
                                          10_000, None)
        return reply.unpack() if reply else None

    def close(self):
        self.call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", "Stop", None)
        self.connection.close_sync(None)

    def key(self, code, pressed):
        self.call(self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                  "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, pressed)))

