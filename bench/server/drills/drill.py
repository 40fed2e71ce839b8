"""What the server drills share: a private folder, lumabar-server and the fake Spotify as child
processes on free loopback ports, one-shot HTTP calls, and the ending. Every process started
here is stopped by its pid when the drill ends, however it ends, and the folder is removed.

The build folder is $LUMABAR_BUILD, else build/ at the top of the tree."""
import atexit
import collections
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
BUILD = os.path.abspath(os.environ.get("LUMABAR_BUILD") or os.path.join(ROOT, "build"))
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
CLIENT_ID = "drill-client-id"
CLIENT_SECRET = "drill-client-secret"
# The end-to-end tests of a default build tree listen on these; a drill must never take one.
E2E_PORTS = range(21811, 21831)
DB_ROUTES = ("init", "register", "login")


def free_port():
    while True:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port not in E2E_PORTS:
            return port


def fake_spotify_path():
    found = [os.path.join(d, f) for d, _, files in os.walk(BUILD) for f in files
             if f == "lumabar-fake-spotify"]
    if not found:
        raise SystemExit(f"no lumabar-fake-spotify under {BUILD}")
    return found[0]


class Drill:
    """One drill's life: a folder, children, checks, a time limit and one line of figures."""

    def __init__(self, name, limit_seconds):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix=f"lumabar-drill-{name}-")
        self.children = []
        self.hooks = []  # run before the folder goes, newest first
        self.failures = []
        self._hashes = set()
        self._lock = threading.Lock()
        # Every drill's update check of 0.1.0 is offered this release.
        os.makedirs(self.path("releases"))
        with open(self.path("releases", "linux.json"), "w") as f:
            f.write('{"version": "0.2.0", "platforms": {}}')
        atexit.register(self.cleanup)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, self._interrupted)
        # Whatever hangs, the drill ends: the alarm unwinds into the cleanup.
        signal.signal(signal.SIGALRM, self._overran)
        signal.alarm(int(limit_seconds))

    def _interrupted(self, sig, _):
        raise SystemExit(f"{self.name}: stopped by signal {sig}")

    def _overran(self, *_):
        raise SystemExit(f"{self.name}: ran over its time limit")

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def new_hash(self):
        with self._lock:
            while True:
                text = "".join(random.choices(ALPHABET, k=6))
                if text not in self._hashes:
                    self._hashes.add(text)
                    return text

    def check(self, ok, text):
        if not ok:
            self.failures.append(text)
            print(f"{self.name}: FAILED: {text}", file=sys.stderr, flush=True)
        return ok

    def note(self, text):
        print(f"{self.name}: {text}", file=sys.stderr, flush=True)

    def finish(self, figures):
        signal.alarm(0)
        verdict = "ok" if not self.failures else f"{len(self.failures)} check(s) FAILED"
        print(f"{self.name}: {figures} [{verdict}]", flush=True)
        sys.exit(1 if self.failures else 0)

    def cleanup(self):
        signal.alarm(0)
        for child in reversed(self.children):
            child.stop()
        for hook in reversed(self.hooks):
            try:
                hook()
            except Exception as error:  # the rest must still be cleaned up
                print(f"{self.name}: cleanup: {error}", file=sys.stderr)
        shutil.rmtree(self.dir, ignore_errors=True)


class FakeSpotify:
    """tests/server's fake accounts service and Web API; it ends when its input closes."""

    def __init__(self, drill):
        secret = drill.path("fake-secret.txt")
        with open(secret, "w") as f:
            f.write(CLIENT_SECRET + "\n")
        while True:
            self.process = subprocess.Popen([fake_spotify_path(), CLIENT_ID, secret],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            text=True)
            self.port = int(self.process.stdout.readline())
            if self.port not in E2E_PORTS:
                break
            self._end()
        self.base = f"http://127.0.0.1:{self.port}"
        drill.children.append(self)

    def _end(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def stop(self):
        self._end()

    def code_for(self, authorize):
        """The code the authorize page at `authorize` (as the service sent the browser there)
        hands the browser, or None."""
        target = urllib.parse.urlsplit(authorize)
        answer = call(self.port, "GET", f"{target.path}?{target.query}")
        location = answer.headers.get("Location", "")
        if answer.status != 302 or "code=" not in location:
            return None
        return urllib.parse.parse_qs(urllib.parse.urlparse(location).query)["code"][0]


class DidNotStart(Exception):
    """The server's own lines from the start that failed."""


class Server:
    """One lumabar-server; restartable on the same config, port and database."""

    def __init__(self, drill, name, database, spotify_base=None, config_members=None):
        """`config_members` replace the drill's defaults below."""
        self.drill = drill
        self.folder = drill.path(name)
        os.makedirs(self.folder, exist_ok=True)
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.database = database if "://" in database else os.path.join(self.folder, database)
        config = {"listen": f"127.0.0.1:{self.port}", "public_base_url": self.url,
                  "database": self.database, "key_file": drill.path("token.key"),
                  "releases_dir": drill.path("releases"),
                  # All of a drill's traffic comes from one address.
                  "init_per_minute": 1000000, "register_per_minute": 1000000,
                  "register_per_day": 1000000, "login_per_minute": 1000000,
                  "release_per_minute": 1000000, "unknown_hash_per_minute": 1000000,
                  "connections_per_client": 1000}
        if spotify_base:
            with open(os.path.join(self.folder, "secret.txt"), "w") as f:
                f.write(CLIENT_SECRET + "\n")
            config.update(client_id=CLIENT_ID, client_secret_file="secret.txt",
                          spotify_accounts_base=spotify_base, spotify_api_base=spotify_base)
        config.update(config_members or {})
        self.config = os.path.join(self.folder, "config.json")
        with open(self.config, "w") as f:
            json.dump(config, f)
        self.log = os.path.join(self.folder, "server.log")
        self.process = None
        self.starts = 0
        drill.children.append(self)

    def start(self):
        before = len(self.log_lines())
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen([os.path.join(BUILD, "lumabar-server"), "--config",
                                             self.config], stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log)
        self.pid = self.process.pid
        deadline = time.monotonic() + 20
        while not any("listening on" in line for line in self.log_lines()[before:]):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise DidNotStart(self.log_lines()[before:])
            time.sleep(0.05)
        self.starts += 1
        return self

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def kill9(self):
        os.kill(self.pid, signal.SIGKILL)
        self.process.wait()

    def stop(self):
        """SIGTERM and the exit status; SIGKILL only when it does not end by itself."""
        if not self.alive():
            return self.process.returncode if self.process else None
        self.process.terminate()
        try:
            return self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return "hung on SIGTERM"

    def log_text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_lines(self):
        return self.log_text().splitlines()

    # The program's requests.
    def register(self, install):
        return call(self.port, "POST", "/create_lumabar_user", json.dumps({"hash": install}),
                    {"Content-Type": "application/json"})

    def init(self, install):
        return call(self.port, "GET", "/init?hash=" + install)

    def update_check(self, version="0.1.0"):
        return call(self.port, "GET", f"/lumabar/updates/linux/{version}")

    def login(self, spotify, install, code=None):
        """The person's login, scripted as their browser goes through it: the service's page
        for the install, the confirmation posted from that page with the page's cookie,
        Spotify's authorize page (the fake; or, given `code`, what it would send back) and the
        redirect back to the service with the login's cookie. The answer of the last step
        taken: a step that fails ends it."""
        page = call(self.port, "GET", f"/link?client_id={CLIENT_ID}&state={install}")
        token = re.search(rb'name="token" value="([^"]+)"', page.body)
        if page.status != 200 or not token:
            return page
        form = urllib.parse.urlencode({"hash": install, "token": token.group(1).decode()})
        confirmed = call(self.port, "POST", "/link", form,
                         {"Content-Type": "application/x-www-form-urlencoded",
                          "Origin": self.url, "Sec-Fetch-Site": "same-origin",
                          "Cookie": cookie_header(page.cookies)})
        authorize = confirmed.headers.get("Location", "")
        state = urllib.parse.parse_qs(urllib.parse.urlsplit(authorize).query).get("state")
        if confirmed.status != 303 or not state:
            return confirmed
        code = code or spotify.code_for(authorize)
        if code is None:
            return Answer("no code from the fake Spotify", b"", {}, 0.0)
        return call(self.port, "GET", f"/login?code={code}&state={state[0]}",
                    headers={"Cookie": cookie_header(confirmed.cookies)}, timeout=40)


Answer = collections.namedtuple("Answer", "status body headers seconds cookies",
                                defaults=({},))


def cookie_header(cookies):
    """A Cookie header for what the service set; an emptied cookie is gone."""
    return "; ".join(f"{name}={value}" for name, value in cookies.items() if value)


def call(port, method, path, body=None, headers=None, timeout=20):
    """One request on its own connection. The status is the error's name when none came."""
    started = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        data = response.read()
        cookies = dict(line.split(";", 1)[0].split("=", 1)
                       for line in response.msg.get_all("Set-Cookie") or [])
        return Answer(response.status, data, dict(response.getheaders()),
                      time.monotonic() - started, cookies)
    except (OSError, http.client.HTTPException) as error:
        return Answer(type(error).__name__, b"", {}, time.monotonic() - started)
    finally:
        conn.close()


def init_state(answer):
    """'linked', 'unlinked', or what is wrong with an init answer."""
    if answer.status != 200:
        return f"status {answer.status}"
    try:
        body = json.loads(answer.body)
    except ValueError:
        return "not JSON"
    token, email, time_ = body.get("access_token"), body.get("email"), body.get("token_time")
    if token == "" and email == "" and time_ == 0:
        return "unlinked"
    # The fake hands out access-N tokens and one e-mail address.
    if (isinstance(token, str) and token.startswith("access-") and
            email == "listener@example.com" and isinstance(time_, int) and time_ > 0):
        return "linked"
    return f"half-written answer {body}"


def memory_kib(pid):
    """(RSS, PSS) in KiB from /proc."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            name, value = line.split(":", 1)
            if name in ("Rss", "Pss"):
                values[name] = int(value.split()[0])
    return values["Rss"], values["Pss"]


def integrity(database_file):
    with sqlite3.connect(database_file) as db:
        return ";".join(row[0] for row in db.execute("PRAGMA integrity_check"))


def install_rows(database_file):
    """hash -> (access_token, refresh_token, token_time, token_expires, email)"""
    with sqlite3.connect(database_file) as db:
        return {row[0]: row[1:] for row in db.execute(
            "SELECT hash, access_token, refresh_token, token_time, token_expires, email "
            "FROM installs")}


def count_by(items):
    return dict(sorted(collections.Counter(items).items(), key=lambda kv: str(kv[0])))


def statuses(counter):
    return " ".join(f"{k}x{v}" for k, v in counter.items()) or "none"
