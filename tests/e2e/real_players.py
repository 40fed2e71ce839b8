"""Debian's own players, run as a person would run them, each on the test's bus: mpv with its
MPRIS plug-in, VLC with its D-Bus control (as an unprivileged user: it refuses root), and
Audacious headless. Each plays a generated tone from a folder of its own with a cover.jpg."""
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile

from harness import wait_for


def write_tone(path, title, artist, seconds):
    """A quiet 440 Hz tone, 8 kHz mono WAV, its title and artist in a LIST/INFO chunk."""
    def chunk(name, body):
        return name + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
    rate = 8000
    one_second = b"".join(struct.pack("<h", int(1000 * math.sin(2 * math.pi * 440 * i / rate)))
                          for i in range(rate))
    info = b"INFO" + chunk(b"INAM", title.encode() + b"\0") + chunk(b"IART", artist.encode() + b"\0")
    body = (b"WAVE" + chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16))
            + chunk(b"LIST", info) + chunk(b"data", one_second * seconds))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def write_image(path, colour, size=300):
    """A square of one colour ("#rrggbb"), in the format the name's extension says."""
    subprocess.run(["convert", "-size", f"{size}x{size}", f"xc:{colour}", path], check=True)


def music_folder(title, artist, colour):
    """A folder anyone may read, with tone.wav and cover.jpg: (folder, tone path)."""
    folder = tempfile.mkdtemp(prefix="lumabar-music-")
    os.chmod(folder, 0o755)
    tone = os.path.join(folder, "tone.wav")
    write_tone(tone, title, artist, 600)
    write_image(os.path.join(folder, "cover.jpg"), colour)
    for name in ("tone.wav", "cover.jpg"):
        os.chmod(os.path.join(folder, name), 0o644)
    return folder, tone


def mpris_names():
    """The MPRIS players' names on the session bus now."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus",
                          "--method", "org.freedesktop.DBus.ListNames"],
                         capture_output=True, text=True).stdout
    return [n for n in re.findall(r"'([^']+)'", out) if n.startswith("org.mpris.")]


class OpenBus:
    """A session bus that other users may join too (the test's own bus admits only its user),
    on an abstract socket; the test and everything it starts use it from now on."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="lumabar-bus-")
        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n<busconfig>'
                    "<include>/usr/share/dbus-1/session.conf</include>"
                    '<policy context="default"><allow user="*"/></policy></busconfig>\n')
        self.process = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
             f"--address=unix:abstract={self.dir}/bus", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        self.before = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address

    def close(self):
        if self.before is not None:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.before
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        shutil.rmtree(self.dir, True)


class Player:
    """One player process on the session bus, ended by its pid."""
    bus_name = None

    def __init__(self):
        self.process = None

    def wait_on_bus(self):
        wait_for(lambda: any(n == self.bus_name or n.startswith(self.bus_name + ".")
                             for n in mpris_names()), timeout=30, what=f"{self.bus_name} on the bus")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)


class Mpv(Player):
    bus_name = "org.mpris.MediaPlayer2.mpv"
    identity = "mpv"

    def play(self, tone):
        plugin = next(p for p in subprocess.run(["dpkg", "-L", "mpv-mpris"], capture_output=True,
                                                text=True).stdout.split() if p.endswith("/mpris.so"))
        self.process = subprocess.Popen(
            ["mpv", "--no-config", "--no-terminal", "--idle=no", "--vo=null", "--ao=null",
             f"--script={plugin}", tone], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_on_bus()


class Vlc(Player):
    bus_name = "org.mpris.MediaPlayer2.vlc"
    identity = "VLC media player"

    def play(self, tone):
        self.home = tempfile.mkdtemp(prefix="lumabar-vlc-")
        command = ["cvlc", "-I", "dummy", "--control", "dbus", "--aout", "dummy", "--no-video",
                   "--no-loop", tone]
        if os.geteuid() == 0:  # VLC refuses to run as root
            shutil.chown(self.home, "nobody", "nogroup")
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
        env = {**os.environ, "HOME": self.home, "XDG_CACHE_HOME": os.path.join(self.home, ".cache")}
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.wait_on_bus()

    def stop(self):
        super().stop()
        shutil.rmtree(self.home, True)


class Audacious(Player):
    bus_name = "org.mpris.MediaPlayer2.audacious"
    identity = "Audacious"

    def play(self, tone):
        # No sound card here: SDL's dummy device plays in real time. Audacious keeps its output
        # in the plug-in registry its first start writes, so it starts once to write it.
        self.home = tempfile.mkdtemp(prefix="lumabar-audacious-")
        env = {**os.environ, "HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "SDL_AUDIODRIVER": "dummy"}
        registry = os.path.join(self.home, ".config", "audacious", "plugin-registry")
        first = subprocess.Popen(["audacious", "-H"], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.process = first
        self.wait_on_bus()
        subprocess.run(["gdbus", "call", "--session", "--dest", self.bus_name, "--object-path",
                        "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Quit"],
                       capture_output=True)
        first.wait(timeout=20)
        with open(registry) as f:
            lines = f.read().split("\n")
        section = ""
        for i, line in enumerate(lines):
            if line.split(" ", 1)[0] in ("output", "input", "general", "effect", "transport",
                                         "playlist", "visualization", "iface"):
                section = line
            if line.startswith("enabled ") and section.startswith("output "):
                lines[i] = "enabled 1" if section.endswith("/sdlout.so") else "enabled 0"
        with open(registry, "w") as f:
            f.write("\n".join(lines))
        self.process = subprocess.Popen(["audacious", "-H", tone], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_on_bus()

    def stop(self):
        super().stop()
        shutil.rmtree(self.home, True)
