"""A headless KWin's own ways in (tests/support/with-kwin): its screen through its screenshot
service, its windows through its scripting, and keys through the fake-input protocol it offers.
Needs Debian's python3-gi."""
import json
import os
import socket
import struct
import tempfile

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness import wait_for  # noqa: E402
from keycodes import KeyPresser  # noqa: E402
from screen import Shot  # noqa: E402


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def screenshot():
    """The whole workspace as KWin composites it."""
    read_end, write_end = os.pipe()
    try:
        # The list takes the write end over: KWin gets its own copy, so reading stops at the size
        # it announces, not at the end of the pipe.
        reply, _ = bus().call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
            "CaptureWorkspace", GLib.Variant("(a{sv}h)", ({}, 0)), GLib.VariantType("(a{sv})"),
            Gio.DBusCallFlags.NONE, 10_000, Gio.UnixFDList.new_from_array([write_end]), None)
        info = reply.unpack()[0]
        width, height, stride = info["width"], info["height"], info["stride"]
        data = bytearray()
        while len(data) < stride * height:
            chunk = os.read(read_end, stride * height - len(data))
            assert chunk, "the screenshot ended early"
            data += chunk
    finally:
        os.close(read_end)
    # 32-bit pixels in memory order B, G, R, A (QImage's ARGB32 on a little-endian machine).
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        out = memoryview(rgb)[y * width * 3:(y + 1) * width * 3]
        out[0::3], out[1::3], out[2::3] = row[2::4], row[1::4], row[0::4]
    return Shot(ppm=b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def run_script(source):
    """Runs a KWin script; what it passes to answer(value) comes back, read as JSON."""
    connection = bus()
    answers = []
    node = Gio.DBusNodeInfo.new_for_xml(
        "<node><interface name='test.Answer'><method name='Answer'>"
        "<arg type='s' direction='in'/></method></interface></node>")

    def called(_connection, _sender, _path, _interface, _method, parameters, invocation):
        answers.append(json.loads(parameters.unpack()[0]))
        invocation.return_value(None)

    registration = connection.register_object("/test/answer", node.interfaces[0], called)
    here = connection.get_unique_name()
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(f"function answer(value) {{ callDBus('{here}', '/test/answer', 'test.Answer', "
                f"'Answer', JSON.stringify(value)); }}\n{source}\n")
    try:
        scripting = Gio.DBusProxy.new_sync(connection, Gio.DBusProxyFlags.NONE, None,
                                           "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                           None)
        plugin = os.path.basename(f.name)
        scripting.call_sync("loadScript", GLib.Variant("(ss)", (f.name, plugin)),
                            Gio.DBusCallFlags.NONE, 10_000, None)
        scripting.call_sync("start", None, Gio.DBusCallFlags.NONE, 10_000, None)  # runs it
        context = GLib.MainContext.default()

        def answered():
            context.iteration(False)
            return answers
        wait_for(answered, step=0.01, what="KWin's script to answer")
        scripting.call_sync("unloadScript", GLib.Variant("(s)", (plugin,)),
                            Gio.DBusCallFlags.NONE, 10_000, None)
    finally:
        connection.unregister_object(registration)
        os.unlink(f.name)
    return answers[0]


class Keys(KeyPresser):
    """KWin's org_kde_kwin_fake_input, spoken on the Wayland socket directly (a few requests)."""

    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.buffer = b""
        # Ids are taken in order and never reused, as the server allows.
        self.next_id = 2
        registry = self.new_id()
        self.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        globals_ = {}
        for sender, opcode, body in self.roundtrip():
            if sender == registry and opcode == 0:  # wl_registry.global
                name, = struct.unpack_from("<I", body)
                interface, at = self.string(body, 4)
                globals_[interface] = (name, struct.unpack_from("<I", body, at)[0])
        assert "org_kde_kwin_fake_input" in globals_, sorted(globals_)
        name, version = globals_["org_kde_kwin_fake_input"]
        assert version >= 4, version
        self.fake_input = self.new_id()
        self.send(registry, 0, struct.pack("<I", name) + self.pack_string("org_kde_kwin_fake_input")
                  + struct.pack("<II", 4, self.fake_input))  # wl_registry.bind
        self.send(self.fake_input, 0,
                  self.pack_string("lumabar tests") + self.pack_string("key presses"))
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def close(self):
        self.socket.close()

    def key(self, code, pressed):
        self.send(self.fake_input, 10, struct.pack("<II", code, 1 if pressed else 0))  # keyboard_key
        self.roundtrip()


    @staticmethod
    def pack_string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    @staticmethod
    def string(body, at):
        length, = struct.unpack_from("<I", body, at)
        text = body[at + 4:at + 4 + length - 1].decode()
        return text, at + 4 + length + (-length % 4)

    def send(self, sender, opcode, body):
        self.socket.sendall(struct.pack("<II", sender, (8 + len(body)) << 16 | opcode) + body)

    def roundtrip(self):
        """wl_display.sync, and every event read until its callback is done."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        events = []
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < (
                    struct.unpack_from("<I", self.buffer, 4)[0] >> 16):
                chunk = self.socket.recv(65536)
                assert chunk, "KWin closed the connection"
                self.buffer += chunk
            sender, word = struct.unpack_from("<II", self.buffer)
            size = word >> 16
            events.append((sender, word & 0xFFFF, self.buffer[8:size]))
            self.buffer = self.buffer[size:]
            if sender == 1 and word & 0xFFFF == 0:  # wl_display.error
                raise AssertionError(f"Wayland error: {events[-1]}")
            if sender == callback:
                return events
