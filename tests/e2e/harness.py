"""Shared pieces of the end-to-end tests: loopback stand-ins, the host process, X queries."""
import json
import os
import re
import shutil
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

APP_ORIGIN = "lumabar://localhost"


# What the program built for these tests asks its update service.
UPDATE_CHECK_PATH = "/lumabar/updates/linux/0.1.3"


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def wait_for(predicate, timeout=20.0, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class StandIn:
    """A loopback HTTP service that records every request and answers from a table."""

    def __init__(self, port=0, tls=None):
        self.requests = []
        self.routes = {}  # (method, path) -> (status, headers, body)
        self.lock = threading.Lock()
        stand_in = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, method):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = self.path.split("?", 1)[0]
                with stand_in.lock:
                    stand_in.requests.append(
                        {"method": method, "path": path, "target": self.path,
                         "headers": dict(self.headers), "body": body, "at": time.monotonic()})
                    status, headers, out = stand_in.routes.get(
                        (method, path), (404, {}, b"not found"))
                if callable(out):  # answers by itself, outside the lock: it may take its time
                    return out(self)
                self.send_response(status)
                for key, value in headers.items():
                    self.send_header(key, value)
                self.send_header("Content-Length", str(len(out)))
                self.end_headers()
                self.wfile.write(out)

            def do_GET(self):
                self.answer("GET")

            def do_POST(self):
                self.answer("POST")

            def do_OPTIONS(self):
                self.answer("OPTIONS")

            def do_PUT(self):
                self.answer("PUT")

            def do_DELETE(self):
                self.answer("DELETE")

            def handle_one_request(self):
                try:
                    super().handle_one_request()
                except (ssl.SSLError, ConnectionError):
                    self.close_connection = True

        # Port 0: the system picks a free one (see .port).
        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        if tls:  # (certificate file, key file): HTTPS
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def route(self, method, path, status=200, body=b"", headers=None):
        """body: bytes, JSON as a dict or list, or a function of the request handler that answers
        by itself (status and headers are then its own)."""
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers = {"Content-Type": "application/json", **(headers or {})}
        with self.lock:
            self.routes[(method, path)] = (status, headers or {}, body)

    def seen(self, method=None, path=None):
        with self.lock:
            return [r for r in self.requests
                    if (method is None or r["method"] == method)
                    and (path is None or r["path"] == path)]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Host:
    """One run of a host executable with its own HOME, ended by its pid."""

    def __init__(self, executable, home, env=None, argv=None):
        # A file of its own: several runs may share a HOME.
        fd, self.stderr_path = tempfile.mkstemp(prefix="stderr-", suffix=".log", dir=home)
        self.stderr_file = os.fdopen(fd, "wb")
        full_env = {k: v for k, v in os.environ.items() if k != "XDG_DATA_HOME"}
        full_env.update({"HOME": home, "XDG_CACHE_HOME": os.path.join(home, ".cache")})
        full_env.update(env or {})
        self.process = subprocess.Popen(argv or [executable], env=full_env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file, stdin=subprocess.DEVNULL)

    @property
    def pid(self):
        return self.process.pid

    def stderr_lines(self):
        if not self.stderr_file.closed:
            self.stderr_file.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]

    def wait(self, timeout=20):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        if not self.stderr_file.closed:
            self.stderr_file.close()


def x_windows(pid=None):
    """Top-level windows by name: {name: [window ids]} (optionally of one process)."""
    if pid is not None:
        cmd = ["xdotool", "search", "--all", "--pid", str(pid), "--name", "."]
    else:
        cmd = ["xdotool", "search", "--name", "."]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout.split()
    windows = {}
    for wid in out:
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True,
                              text=True).stdout.strip()
        windows.setdefault(name, []).append(wid)
    return windows


class Witness:
    """A plain window at a place of the screen that notes what it receives of the events given
    (xev's -event button or keyboard): each press, as the button's number or the key's name."""

    def __init__(self, geometry, event="button", name="witness"):
        self.process = subprocess.Popen(["xev", "-geometry", geometry, "-name", name,
                                         "-event", event], stdout=subprocess.PIPE, text=True)
        self.presses = []
        threading.Thread(target=self._read, daemon=True).start()
        self.wid = wait_for(lambda: (x_windows().get(name) or [None])[0], what=f"the {name}")
        wait_for(lambda: window_info(self.wid)["map_state"] == "IsViewable", what=f"the {name}")

    def _read(self):
        pressed = False
        for line in self.process.stdout:
            if "Press event" in line:
                pressed = True
                continue
            # The event's second line: "state 0x0, button 1, ..." or "... (keysym 0x20, space)".
            found = re.search(r"button (\d+),|keysym 0x[0-9a-f]+, (\w+)\)", line)
            if pressed and found:
                self.presses.append(found.group(1) or found.group(2))
                pressed = False

    def close(self):
        self.process.kill()
        self.process.wait()


def window_info(wid):
    """Map state, geometry (absolute upper-left and size) of one window."""
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    field = lambda key: re.search(rf"{key}:\s+(\S+)", out).group(1)
    return {
        "map_state": field("Map State"),
        "x": int(field("Absolute upper-left X")),
        "y": int(field("Absolute upper-left Y")),
        "width": int(field("Width")),
        "height": int(field("Height")),
    }


def work_area():
    """The desktop's work area from the window manager: x, y, width, height."""
    out = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True,
                         text=True).stdout
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[1])]
    return numbers[:4]


def host_faults(host):
    """A sanitizer's report in the host's output, or a GTK or GLib critical that the host process
    itself printed (not its web process): each fails a test, whatever else it checked."""
    return [line for line in host.stderr_lines()
            if "Sanitizer" in line or "runtime error:" in line
            or (f":{host.pid}): " in line and "CRITICAL **" in line)]


class HostTestCase(unittest.TestCase):
    """Gives each test a fresh HOME and ends what it started."""

    def setUp(self):
        self.hosts = []
        # The last test's program, ended a moment ago, may still hold the one-instance name: a
        # start now would only hand over to it.
        wait_no_instance()
        self.fresh_home()

    def fresh_home(self):
        self.home = tempfile.mkdtemp(prefix="lumabar-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def tearDown(self):
        for host in self.hosts:
            host.stop()
        for host in self.hosts:
            self.assertEqual(host_faults(host), [], "\n".join(host.stderr_lines()))

    def data_folder(self):
        return os.path.join(self.home, ".local", "share", "com.lumabar")

    def install_hash(self, text="ABC123"):
        """hash.conf as an install registered before has it: no account request at start."""
        os.makedirs(self.data_folder())
        with open(os.path.join(self.data_folder(), "hash.conf"), "w") as f:
            f.write(text)

    def serve_no_update(self):
        """The update service the program asks once it runs, with nothing newer."""
        updates = StandIn(int(os.environ["LUMABAR_E2E_UPDATE_PORT"]))
        self.addCleanup(updates.close)
        updates.route("GET", UPDATE_CHECK_PATH, 204)

    def start(self, executable, env=None, argv=None):
        """argv, when given, is the command line, run in place (exec) of the process started."""
        host = Host(executable, self.home, env, argv)
        self.hosts.append(host)
        # Also when the test's set-up fails, after which tearDown is not run.
        self.addCleanup(host.stop)
        return host


def browser_env(home):
    """Environment with a default web browser that only writes down the URLs it is given, and
    the file it writes them to."""
    apps = os.path.join(home, ".local", "share", "applications")
    config = os.path.join(home, ".config")
    os.makedirs(apps, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    opened = os.path.join(home, "opened.txt")
    with open(os.path.join(apps, "note-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Note Browser\n"
                f"Exec=sh -c 'echo \"$1\" >> {opened}' sh %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=note-browser.desktop\n"
                "x-scheme-handler/https=note-browser.desktop\n")
    return {"XDG_CONFIG_HOME": config, "XDG_DATA_DIRS": "/usr/share"}, opened


def bus_call(method, *args):
    """A call on the session bus itself; its answer as gdbus prints it."""
    return subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", f"org.freedesktop.DBus.{method}", *args],
        capture_output=True, text=True).stdout


def bus_names_of(pid):
    """The unique session-bus names that the process with this pid owns (it may have several
    connections: the tray's, the player's)."""
    names = []
    for name in re.findall(r"'(:[0-9.]+)'", bus_call("ListNames")):
        owner = re.search(r"uint32 (\d+)", bus_call("GetConnectionUnixProcessID", name))
        if owner and int(owner.group(1)) == pid:
            names.append(name)
    return names


def wait_no_instance():
    """Waits until no program holds the session's one-instance name: a program killed a moment
    ago may still hold it, and a start then would only hand over to it."""
    wait_for(lambda: bus_call("NameHasOwner", "com.lumabar").strip() == "(false,)",
             what="the instance name to be free")


TRAY_MENU = "/org/ayatana/NotificationItem/com_lumabar/Menu"


def tray_of(pid):
    """(bus name, menu items) of the process's tray, once it is on the bus."""
    for name in bus_names_of(pid):
        items = tray_menu_items(name)
        if items:
            return name, items
    return None


def tray_menu_items(bus_name):
    """[(id, label, shortcut keys)] of the tray menu as the indicator exports it."""
    out = subprocess.run(
        ["gdbus", "call", "--session", "--dest", bus_name, "--object-path", TRAY_MENU,
         "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"],
        capture_output=True, text=True).stdout
    items = []
    for match in re.finditer(r"<\((\d+), \{([^{}]*)\}, (?:@av )?\[\]\)>", out):
        props = match.group(2)
        label = re.search(r"'label': <'([^']*)'>", props)
        shortcut = re.search(r"'shortcut': <\[\[([^\]]*)\]\]>", props)
        keys = re.findall(r"'([^']*)'", shortcut.group(1)) if shortcut else []
        items.append((int(match.group(1)), label.group(1) if label else None, keys))
    return items


def click_tray_item(bus_name, item_id):
    # Not checked: "Quit" ends the process before it can answer.
    subprocess.run(
        ["gdbus", "call", "--session", "--dest", bus_name, "--object-path", TRAY_MENU,
         "--method", "com.canonical.dbusmenu.Event", "--", str(item_id), "clicked", "<int32 0>", "0"],
        capture_output=True, text=True)


class PageDriver:
    """Drives the test page of each window through step files in the data folder."""

    def __init__(self, folder):
        self.folder = folder
        self.seq = 0

    def step(self, label, action, timeout=20.0, **args):
        self.seq += 1
        seq = self.seq
        temp = os.path.join(self.folder, f".step-{label}.tmp")
        with open(temp, "w") as f:
            json.dump({"seq": seq, "action": action, "args": args}, f)
        os.replace(temp, os.path.join(self.folder, f"step-{label}.json"))
        done_path = os.path.join(self.folder, f"done-{label}.json")

        def done():
            try:
                with open(done_path) as f:
                    answer = json.load(f)
            except (OSError, ValueError):
                return None
            return answer if answer.get("seq") == seq else None
        return wait_for(done, timeout=timeout, step=0.05, what=f"{label} to do {action}")

    def invoke(self, label, cmd, args=None):
        answer = self.step(label, "invoke", cmd=cmd, args=args)
        return answer

    def value(self, label, cmd, args=None):
        answer = self.invoke(label, cmd, args)
        if not answer["ok"]:
            raise AssertionError(f"{cmd} refused: {answer['error']}")
        return answer["value"]

    def pushes(self, label):
        return self.step(label, "pushes")["value"]
