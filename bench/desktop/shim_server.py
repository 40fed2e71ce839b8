"""The bench's stand-in for Lumabar's host, for the same page in a browser: serves the built page
with shim.js in front of it and answers the page's host requests over HTTP. Player queries run
the same script engine as Lumabar, through lumabar-osascript."""
import json
import os
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
         ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf",
         ".eot": "application/vnd.ms-fontobject"}


class ShimHost:
    def __init__(self, page_dir, osascript, data_folder, settings):
        self.page_dir = page_dir
        self.osascript = osascript
        self.data_folder = data_folder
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

    def answer(self, label, cmd, args):
        if cmd == "window.label":
            return label, []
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
        if cmd == "shortcut.isRegistered":
            return False, []
        if cmd in ("app.name",):
            return "Lumabar", []
        if cmd in ("app.version",):
            return "0.1.3", []
        # Window, positioner, event and shortcut requests change nothing in a browser window.
        return None, []

    def close(self):
        self.server.shutdown()
        self.server.server_close()
