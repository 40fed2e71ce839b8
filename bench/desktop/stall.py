"""The longest main-loop stall of the real program while something it depends on fails.

Run on a private display (tests/support/with-display) from bench/run:
  stall.py CONFIG.json [--seconds 20]
For each fault the widget is expanded and collapsed with `--toggle` every second, the wheel
steps the volume over the bubble, and the program's own main-loop probe ($LUMABAR_STALL_PROBE)
notes each late tick. Prints one line per fault: the longest stall from the fault's start to the
run's end, the stalls over 50 ms, whether every expansion and collapse showed, whether
"app.conf" and "hash.conf" were kept, and, apart, the longest stall while the program started.
After each run the program is stopped for 100 ms: a run whose probe did not note that (an empty
probe file, a probe that never ticked) gives no figures but FAILED, and the script an error.
Faults:
  none           nothing wrong, for comparison
  account slow   the account service answers every request after 30 s, while the settings
                 window is opened and asks it for the token
  slow download  the update service sends a signed 100 MB release at 8 MB/s, which is accepted,
                 downloaded, checked and installed into a copy of the program
  player hung    the player stops answering (its process stopped): every call waits 5 s
  disk full      the data folder's file system is full while the preferences are changed
The disk-full run needs root, to mount a small tmpfs in a mount namespace of its own."""
import argparse
import hashlib
import json
import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import (UPDATE_CHECK_PATH, Host, StandIn, wait_for, window_info,  # noqa: E402
                     x_windows, xdotool)
from player import FakePlayer  # noqa: E402

APP_CONF = '{"token":"T","token_time":1}'
OFFER_TITLE = "A new version of Lumabar is available!"  # as xdotool names it, without the blank


def prepare(home, folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "hash.conf"), "w") as f:
        f.write("ABC123")
    with open(os.path.join(folder, "app.conf"), "w") as f:
        f.write(APP_CONF)


def kept(folder, app_conf):
    """hash.conf as it was, app.conf as the run left it, and prefs.conf, if there, whole."""
    with open(os.path.join(folder, "hash.conf")) as f:
        hash_conf = f.read()
    with open(os.path.join(folder, "app.conf")) as f:
        found = f.read()
    prefs = os.path.join(folder, "prefs.conf")
    if os.path.exists(prefs):
        with open(prefs) as f:
            try:
                json.load(f)
            except ValueError:
                return False
    return hash_conf == "ABC123" and found == app_conf


def fill(folder):
    """Writes a filler file until the file system has no room left."""
    try:
        with open(os.path.join(folder, "filler"), "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError:
        pass  # full: the close fails too


def change_a_preference(config, host, home):
    """Opens the settings window (a second start) and flips "Hide the bubble while nothing
    plays" on its Preferences page: a write of "prefs.conf"."""
    at = open_settings(config, host, home)
    for x, y in [(30, 223), (525, 159)]:
        xdotool("mousemove", at["x"] + x, at["y"] + y)
        time.sleep(0.2)
        xdotool("click", 1)
        time.sleep(0.3)


def open_settings(config, host, home):
    subprocess.run([config["lumabar"]], env={**os.environ, "HOME": home}, timeout=20)
    settings = wait_for(lambda: x_windows(host.pid).get("Settings"), what="the settings")[0]
    wait_for(lambda: window_info(settings)["map_state"] == "IsViewable", what="it to show")
    return window_info(settings)


def late_ticks(path, start, end):
    """The probe's late ticks (milliseconds late) between two monotonic times; a line it is still
    writing is left out."""
    with open(path) as f:
        lines = f.read().split("\n")[:-1]
    ticks = []
    for line in lines:
        at, late = map(float, line.split())
        if start <= at <= end:
            ticks.append(late)
    return ticks


def hold(pid, seconds=0.1):
    """Stops the program for a moment: a stall of the run's own making, which the probe must
    note. Gives the monotonic times it began and ended."""
    began = time.monotonic()
    os.kill(pid, signal.SIGSTOP)
    try:
        time.sleep(seconds)
    finally:
        os.kill(pid, signal.SIGCONT)
    return began, time.monotonic()


def probe_failure(path, held):
    """Why the probe's file says nothing of the run, or None. An empty file is no proof of a
    quiet run: a probe that never ticked (a loop held from the start, a probe not started)
    leaves it so, hence the hold, which a working probe notes once the loop turns again."""
    if not os.path.exists(path):
        return "no probe file"
    if os.path.getsize(path) == 0:
        return "the probe wrote nothing"
    began, ended = held
    if not any(late >= (ended - began) * 1000 * 0.8 for late in late_ticks(path, began, ended + 1)):
        return "the probe missed a stall of the run's own"
    return None


def stalls(ticks):
    """The longest lateness (under 10 ms is not noted) and the count over 50 ms."""
    return max(ticks, default=0.0), sum(1 for late in ticks if late > 50)


def answer(handler, body, content_type, headers=None):
    handler.send_response(200)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(len(body)))
    for key, value in (headers or {}).items():
        handler.send_header(key, value)
    handler.end_headers()
    handler.wfile.write(body)


class Fault:
    """Nothing wrong. Each fault below changes one step of a run."""
    seconds = None  # the run's length, when the fault needs its own
    app_conf = APP_CONF  # what "app.conf" holds at the end

    def before_start(self, config, home, folder):
        pass

    def executable(self, config):
        return config["lumabar"]

    def after_settled(self, config, host, home, folder, player):
        pass

    def each_collapse(self, config, host, home):
        pass

    def report(self):
        return ""

    def stop(self, player):
        pass


class AccountSlow(Fault):
    # Long enough for the late answer to come and be stored while the widget goes on.
    seconds = 36
    app_conf = '{"token":"T2","token_time":2}'

    def before_start(self, config, home, folder):
        def init(handler):
            time.sleep(30)
            answer(handler, json.dumps({"access_token": "T2", "token_time": 2}).encode(),
                   "application/json", {"Access-Control-Allow-Origin": "lumabar://localhost"})
        self.service = StandIn(config["account_port"])
        self.service.route("GET", "/init", body=init)
        self.opened = False

    def each_collapse(self, config, host, home):
        if not self.opened:  # a second start shows the settings window while the token is asked
            open_settings(config, host, home)
            self.opened = True

    def stop(self, player):
        self.service.close()


class SlowDownload(Fault):
    size = 100 << 20
    rate = 8 << 20  # bytes a second

    def before_start(self, config, home, folder):
        self.releases = os.path.join(home, "releases")
        self.install = os.path.join(home, "install")
        os.makedirs(self.install)
        built = os.path.join(home, "built")
        with open(built, "wb") as f:
            f.write(b"#!/bin/sh\n")
            f.write(os.urandom(self.size))
        base = f"http://127.0.0.1:{config['update_port']}"
        subprocess.run([config["sign_release"], "--executable", built, "--version", "9.0.0",
                        "--notes", "Bigger.", "--secret-key", config["updater_secret_key"],
                        "--releases", self.releases, "--base-url", base,
                        "--arch", platform.machine()], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.releases, "linux.json"), "rb") as f:
            manifest = f.read()
        url = json.loads(manifest)["platforms"][f"linux-{platform.machine()}"]["url"]
        self.file = os.path.join(self.releases, "files", url.rsplit("/", 1)[1])
        with open(self.file, "rb") as f:
            self.digest = hashlib.sha256(f.read()).hexdigest()
        self.sent = None

        def release(handler):
            size = os.path.getsize(self.file)
            handler.send_response(200)
            handler.send_header("Content-Length", str(size))
            handler.end_headers()
            started = time.monotonic()
            chunk = 64 << 10
            with open(self.file, "rb") as f:
                while data := f.read(chunk):
                    handler.wfile.write(data)
                    ahead = started + f.tell() / self.rate - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
            self.sent = time.monotonic() - started

        self.service = StandIn(config["update_port"])
        self.service.route("GET", UPDATE_CHECK_PATH, body=lambda h: answer(h, manifest,
                                                                        "application/json"))
        self.service.route("GET", "/" + url.split("/", 3)[3], body=release)

    def executable(self, config):
        # The update replaces the program it runs as: a copy of its own.
        path = os.path.join(self.install, "lumabar")
        shutil.copy2(config["lumabar"], path)
        return path

    def after_settled(self, config, host, home, folder, player):
        offer = wait_for(lambda: x_windows(host.pid).get(OFFER_TITLE), what="the offer")[0]
        xdotool("windowactivate", "--sync", offer)
        xdotool("key", "alt+y")

    def report(self):
        with open(os.path.join(self.install, "lumabar"), "rb") as f:
            installed = hashlib.sha256(f.read()).hexdigest() == self.digest
        sent = f"sent in {self.sent:.1f} s" if self.sent else "NOT all sent"
        return f"100 MB {sent}, {'installed' if installed else 'NOT installed'}"

    def stop(self, player):
        self.service.close()


class PlayerHung(Fault):
    def after_settled(self, config, host, home, folder, player):
        os.kill(player.process.pid, signal.SIGSTOP)

    def stop(self, player):
        if player:
            os.kill(player.process.pid, signal.SIGCONT)


class DiskFull(Fault):
    def before_start(self, config, home, folder):
        os.makedirs(folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder], check=True)
        self.folder = folder

    def after_settled(self, config, host, home, folder, player):
        fill(folder)

    def each_collapse(self, config, host, home):
        change_a_preference(config, host, home)

    def stop(self, player):
        subprocess.run(["umount", "-l", self.folder], check=False)


FAULTS = {"none": Fault, "account slow": AccountSlow, "slow download": SlowDownload,
          "player hung": PlayerHung, "disk full": DiskFull}


def run(config, name, seconds):
    home = tempfile.mkdtemp(prefix="lumabar-stall-")
    folder = os.path.join(home, ".local", "share", "com.lumabar")
    fault = FAULTS[name]()
    seconds = fault.seconds or seconds
    player = None
    try:
        fault.before_start(config, home, folder)
    except BaseException:
        shutil.rmtree(home, ignore_errors=True)
        raise
    try:
        prepare(home, folder)
        probe = os.path.join(home, "stall")
        player = FakePlayer(config["fake_player"])
        player.set(status="Playing", track={"id": "/com/spotify/track/1", "title": "T",
                                            "artists": ["A"], "length_us": 200_000_000})
        host = Host(fault.executable(config), home, env={"LUMABAR_STALL_PROBE": probe})
        try:
            main = wait_for(lambda: x_windows(host.pid).get("main"), what="the widget")[0]
            mini = wait_for(lambda: x_windows(host.pid).get("mini"), what="the bubble")[0]
            time.sleep(2)  # settled
            began = time.monotonic()
            fault.after_settled(config, host, home, folder, player)
            at = window_info(mini)
            showed = True
            end = time.monotonic() + seconds
            expanded = False
            while time.monotonic() < end:
                subprocess.run([config["lumabar"], "--toggle"], env={**os.environ, "HOME": home},
                               timeout=20, check=True)
                expanded = not expanded
                try:
                    if expanded:
                        wait_for(lambda: window_info(main)["map_state"] == "IsViewable", timeout=3)
                except AssertionError:
                    showed = False
                if not expanded:
                    xdotool("mousemove", at["x"] + at["width"] - 40, at["y"] + 67)
                    xdotool("click", 5)
                    fault.each_collapse(config, host, home)
                time.sleep(1)
            ended = time.monotonic()
            held = hold(host.pid)  # after the span measured, so that it is counted nowhere
            time.sleep(1.5)  # the probe writes each second
            files = kept(folder, fault.app_conf)
            return (stalls(late_ticks(probe, began, ended)), stalls(late_ticks(probe, 0, began)),
                    showed, files, fault.report(), probe_failure(probe, held))
        finally:
            host.stop()
    finally:
        fault.stop(player)
        if player:
            player.stop()
        shutil.rmtree(home, ignore_errors=True)


def ms(late):
    return f"{late:.1f} ms" if late else "< 10 ms"  # shorter ones are not noted


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("config")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--only", nargs="+", choices=FAULTS, help="run only these faults")
    args = parser.parse_args()
    with open(args.config) as f:
        config = json.load(f)
    faults = ["none", "account slow", "slow download", "player hung"]
    if os.geteuid() == 0:
        faults.append("disk full")
    if args.only:
        faults = [name for name in faults if name in args.only]
    print(f"{'fault':<14} {'longest stall':>14} {'over 50 ms':>11}  expanded and collapsed  "
          f"files kept  {'at start':>19}")
    failed = []
    for name in faults:
        (longest, over), (start, start_over), showed, files, more, failure = run(
            config, name, args.seconds)
        if failure:
            print(f"{name:<14} FAILED: {failure}")
            failed.append(name)
            continue
        print(f"{name:<14} {ms(longest):>14} {over:>11}  {'yes' if showed else 'NO':<22}  "
              f"{'yes' if files else 'NO':<10}  {ms(start):>9}, {start_over} over 50  {more}"
              .rstrip())
    if failed:
        sys.exit(f"stall: no figures from the probe for {', '.join(failed)}")


if __name__ == "__main__":
    # The tmpfs is mounted in a mount namespace of this run's own, never the machine's.
    if os.geteuid() == 0 and not os.environ.get("LUMABAR_STALL_NS"):
        os.environ["LUMABAR_STALL_NS"] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable,
                              *sys.argv])
    main()
