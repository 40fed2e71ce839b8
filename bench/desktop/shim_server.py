"""The bench's stand-in for Lumabar's host, for the same page in a browser: serves the built page
with shim.js in front of it and answers the page's host requests over HTTP. Player commands run
the same script engine as Lumabar, through lumabar-osascript; the player's record comes from the
same watch as Lumabar's, through lumabar-player-watch, and its changes reach the pages that
watch it over one event stream each, as the host pushes them."""
import json
import os
import queue
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
         ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf",
         ".eot": "application/vnd.ms-fontobject"}


class ShimHost:
    def __init__(self, page_dir, osascript, player_watch, data_folder, settings):
        self.page_dir = page_dir
        self.osascript = osascript
        self.data_folder = data_folder
        self.streams = {}  # label -> queue of pushes for its event stream
        self.watchers = set()
        self.lock = threading.Lock()
        self.watch = subprocess.Popen([player_watch], stdout=subprocess.PIPE, text=True, bufsize=1)
        self.record = json.loads(self.watch.stdout.readline())
        threading.Thread(target=self._follow, daemon=True).start()
        with open(os.path.join(HERE, "shim.js")) as f:
            self.shim = f.read().replace("__SETTINGS__", json.dumps(settings))
        host = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send(self, status, body, kind):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path == "/pushes":  # one open event stream per page
                    label = self.path.split("label=", 1)[-1]
                    self.send_response(200)
                    self.send_header("Content-Type", "text/event-stream")
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    pushes = host.stream(label)
                    try:
                        while True:
                            push = pushes.get()
                            if push is None:
                                return
                            self.wfile.write(b"data: " + json.dumps(push).encode() + b"\n\n")
                            self.wfile.flush()
                    except OSError:
                        return
                if path == "/init":  # the account service: no token for this install
                    return self.send(200, b"{}", "application/json")
                if path in ("/", "/index.html"):
                    with open(os.path.join(host.page_dir, "index.html")) as f:
                        page = f.read().replace("<head>", "<head><script>" + host.shim + "</script>", 1)
                    return self.send(200, page.encode(), "text/html")
                file = os.path.normpath(os.path.join(host.page_dir, path.lstrip("/")))
                if not file.startswith(host.page_dir + os.sep) or not os.path.isfile(file):
                    return self.send(404, b"", "text/plain")
                with open(file, "rb") as f:
                    self.send(200, f.read(), TYPES.get(os.path.splitext(file)[1], "application/octet-stream"))

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                request = json.loads(self.rfile.read(length))
                label = self.path.split("label=", 1)[-1]
                try:
                    value, pushes = host.answer(label, request["cmd"], request.get("args") or {})
                    out = {"ok": True, "value": json.dumps(value), "pushes": pushes}
                except Exception as err:  # a refusal, as the host would send one
                    out = {"ok": False, "error": str(err), "pushes": []}
                self.send(200, json.dumps(out).encode(), "application/json")

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def _follow(self):
        for line in self.watch.stdout:
            with self.lock:
                self.record = json.loads(line)
                for label in self.watchers:
                    self.streams.setdefault(label, queue.Queue()).put({"kind": "player", "record": self.record})

    def stream(self, label):
        with self.lock:
            return self.streams.setdefault(label, queue.Queue())

    def answer(self, label, cmd, args):
        if cmd == "window.label":
            return label, []
        if cmd == "player.watch":
            with self.lock:
                self.watchers.add(label)
                return self.record, []
        if cmd == "fs.readTextFile":
            with open(os.path.join(self.data_folder, os.path.basename(args["path"]))) as f:
                return f.read(), []
        if cmd == "fs.writeTextFile":
            with open(os.path.join(self.data_folder, os.path.basename(args["path"])), "w") as f:
                f.write(args["contents"])
            return None, []
        if cmd == "command.spawn":
            run = subprocess.run([self.osascript] + list(args["args"]), capture_output=True, text=True)
            lines = run.stdout.splitlines()
            pushes = [{"kind": "command", "id": args["id"], "type": "stdout", "data": l} for l in lines]
            pushes.append({"kind": "command", "id": args["id"], "type": "close",
                           "data": {"code": run.returncode, "signal": None}})
            return None, pushes
        if cmd == "prefs.get":
            # What the host answers with no prefs.conf.
            return {"player": "spotify", "hideWhenIdle": False, "scrollVolume": True,
                    "shortcut": "CommandOrControl+Shift+Space", "bubbleSize": 75}, []
        if cmd == "shortcut.isRegistered":
            return False, []
        if cmd in ("app.name",):
            return "Lumabar", []
        if cmd in ("app.version",):
            return "0.1.3", []
        # Window, positioner, event and shortcut requests change nothing in a browser window.
        return None, []

    def close(self):
        with self.lock:
            for pushes in self.streams.values():
                pushes.put(None)
        self.watch.kill()
        self.watch.wait(timeout=10)
        self.server.shutdown()
        self.server.server_close()
