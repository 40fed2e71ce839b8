"""A fake MPRIS player process on the test's session bus, and an image server for its artwork."""
import json
import queue
import subprocess
import threading

from harness import StandIn, wait_for


class FakePlayer:
    """lumabar-fake-player: reports what it is told, records what it is asked to do."""

    def __init__(self, executable, application="spotify"):
        self.process = subprocess.Popen([executable, application], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.received = []
        threading.Thread(target=self._read, daemon=True).start()
        first = self.lines.get(timeout=20)
        if first != "ready":
            raise AssertionError(f"fake player did not start: {first}")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def set(self, **state):
        self.process.stdin.write(json.dumps(state) + "\n")
        self.process.stdin.flush()

    def piece(self, **fields):
        """Announces these text fields of the track's metadata on their own, as Chromium does
        (the keys with ":" as "__": xesam__title)."""
        fields = {key.replace("__", ":"): value for key, value in fields.items()}
        self.process.stdin.write(json.dumps({"piece": fields}) + "\n")
        self.process.stdin.flush()

    def quit(self):
        """Gives up the bus name: the player is not running any more."""
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()

    def calls(self):
        """Every method call received so far (member and arguments), oldest first."""
        while True:
            try:
                self.received.append(self.lines.get_nowait())
            except queue.Empty:
                return list(self.received)

    def wait_call(self, member, what=None):
        found = lambda: [c for c in self.calls() if c.split(" ", 1)[0] == member]
        return wait_for(found, what=what or f"the player to receive {member}")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)


def art_server(colours, tls):
    """A loopback HTTPS server of square SVG images, one flat colour each: {path: "#rrggbb"}.
    tls: (certificate file, key file), the certificate the program under test trusts: artwork is
    taken from https addresses only."""
    server = StandIn(tls=tls)
    for path, colour in colours.items():
        body = (f'<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300">'
                f'<rect width="300" height="300" fill="{colour}"/></svg>').encode()
        server.route("GET", path, 200, body, {"Content-Type": "image/svg+xml"})
    return server
