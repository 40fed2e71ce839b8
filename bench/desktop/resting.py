"""What Lumabar costs while it sits on the screen, next to the same page in Chromium app windows.

Run on a private display (tests/support/with-display) from bench/run, which passes the paths:
  resting.py CONFIG.json [--seconds 60] [--runs 5] [--cycles 20] [--searches 20]
Prints one table: resting CPU over the given seconds (bubble showing, widget collapsed and
hidden, the player unchanged; Lumabar also while it follows mpv and its local cover.jpg), PSS
and USS at rest and after use (page by page, as if nothing else on the machine mapped the same
files), and start-up (exec to the bubble's first frame with
the artwork, median). Every process of each program is counted: Lumabar's host with its WebKit
processes, Chromium's browser with its renderers, GPU and utility processes. The anchor's shim
(the host's stand-in, a Python server running the same script engine) is not counted.
LUMABAR_BENCH_ENV, a JSON object, adds environment variables to Lumabar's runs: a way to try a
setting of the web engine before building it in."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import Host, wait_for, window_info, work_area, x_windows  # noqa: E402
from real_players import Mpv, music_folder  # noqa: E402
from proc_memory import alone, tree  # noqa: E402
from shim_server import ShimHost  # noqa: E402
from world import PINK, World, registered_home  # noqa: E402

EXTRA_ENV = json.loads(os.environ.get("LUMABAR_BENCH_ENV", "{}"))
TICK = os.sysconf("SC_CLK_TCK")


# ---- processes ----------------------------------------------------------------------------

def cpu_seconds(pids):
    total = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total[pid] = (int(fields[11]) + int(fields[12])) / TICK  # utime + stime
        except OSError:
            pass
    return total


def resting_cpu(root_pid, seconds):
    """CPU time of the whole tree over the period, as a share of one core (per cent)."""
    before = cpu_seconds(tree(root_pid))
    time.sleep(seconds)
    after = cpu_seconds(tree(root_pid))
    used = sum(after[p] - before.get(p, 0.0) for p in after)
    return 100 * used / seconds


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait(timeout=10)


# ---- screen -------------------------------------------------------------------------------

class FirstFrames:
    """Watches a region from now on: when the bubble's black first shows, and the artwork."""

    def __init__(self, config, region, timeout_ms=30000):
        args = [str(v) for v in region]
        watch = lambda colour, tolerance: subprocess.Popen(
            [config["pixel_wait"], *args, colour, tolerance, str(timeout_ms)],
            stdout=subprocess.PIPE, text=True)
        self.bubble, self.artwork = watch("000000", "0"), watch(PINK, "40")

    def times(self, started, process):
        """Milliseconds from started (CLOCK_MONOTONIC ns) to each: (bubble, artwork). The process
        that was to show them is ended when either never shows."""
        out = []
        for watcher in (self.bubble, self.artwork):
            shown = watcher.communicate()[0]
            if watcher.returncode != 0:
                stop(process)
                raise RuntimeError("the bubble or its artwork never showed")
            out.append((int(shown) - started) / 1e6)
        return out


def top_right(width, height):
    x, y, w, _ = work_area()
    return (x + w - width, y, width, height)


# ---- Lumabar ------------------------------------------------------------------------------

class Lumabar:
    """The program with its own home; env adds to LUMABAR_BENCH_ENV's variables."""

    def __init__(self, config, home, env=None):
        self.config, self.home = config, registered_home(home)
        self.env = {**EXTRA_ENV, **(env or {})}

    def start(self):
        frames = FirstFrames(self.config, top_right(105, 105))
        started = time.monotonic_ns()
        self.host = Host(self.config["lumabar"], self.home, env=self.env)
        return self.host.process, frames.times(started, self.host.process)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", *keys], check=True)

    def shown(self):
        main = wait_for(lambda: x_windows(self.host.pid).get("main"), what="the widget")[0]
        return window_info(main)["map_state"] == "IsViewable"

    def expand(self):
        self.key("ctrl+shift+space")
        wait_for(self.shown, what="the widget")
        time.sleep(0.8)  # grown and at rest: Escape acts only then

    def collapse(self):
        # Escape while the box still moves does nothing; the window hides 1.5 s after.
        for _ in range(3):
            self.key("Escape")
            try:
                return wait_for(lambda: not self.shown(), timeout=4, what="the widget to hide")
            except AssertionError:
                pass
        raise AssertionError("the widget did not collapse")

    def cycles(self, count):
        for _ in range(count):
            self.expand()
            self.collapse()

    def searches(self, count, web_api):
        """Expanded, count searches typed one after another, each field emptied after its
        answer, then collapsed."""
        self.expand()
        for n in range(count):
            before = len(web_api.seen("GET"))
            subprocess.run(["xdotool", "type", "--delay", "30", f"song {n}"], check=True)
            wait_for(lambda: len(web_api.seen("GET")) > before, what=f"search {n}")
            time.sleep(0.6)
            self.key("ctrl+a")
            self.key("BackSpace")
        time.sleep(0.8)
        self.collapse()

    def use(self, cycles, searches, web_api):
        self.cycles(cycles)
        self.searches(searches, web_api)


def rest_following_mpv(config, home, seconds, spotify):
    """Resting CPU while "Whichever is playing" follows mpv playing a file beside a cover.jpg,
    which the host serves; Spotify's stand-in paused meanwhile."""
    folder, tone = music_folder("Bench Tone", "Bench", "#" + PINK)
    spotify.set(status="Paused")
    mpv = Mpv()
    mpv.play(tone)
    lumabar = Lumabar(config, home)
    with open(os.path.join(home, ".local", "share", "com.lumabar", "prefs.conf"), "w") as f:
        json.dump({"player": "playing"}, f)
    process = None
    try:
        process, _ = lumabar.start()  # waits for the cover in the bubble
        time.sleep(8)
        return resting_cpu(process.pid, seconds)
    finally:
        if process:
            stop(process)
        mpv.stop()
        spotify.set(status="Playing")
        shutil.rmtree(folder, True)


# ---- Chromium -----------------------------------------------------------------------------

# The artwork comes from loopback under the tests' own certificate.
CHROMIUM_FLAGS = ["--no-sandbox", "--no-first-run", "--disable-background-networking",
                  "--ignore-certificate-errors",
                  "--disable-component-update", "--disable-sync", "--disable-default-apps",
                  "--password-store=basic", "--disable-features=Translate,MediaRouter"]
WINDOWS = {"mini": (105, 105), "main": (380, 520), "settings": (680, 480)}


class Chromium:
    def __init__(self, config, shim, profile):
        self.config, self.shim, self.profile = config, shim, profile

    def open(self, label, first):
        width, height = WINDOWS[label]
        left, top, _, _ = top_right(width, height) if label != "settings" else (300, 160, 0, 0)
        cmd = [self.config["chromium"], *CHROMIUM_FLAGS, f"--user-data-dir={self.profile}",
               f"--window-size={width},{height}", f"--window-position={left},{top}",
               f"--app=http://127.0.0.1:{self.shim.port}/index.html?label={label}"]
        return subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self, all_windows):
        # The window's frame moves its page down and left of where Lumabar's would be.
        frames = FirstFrames(self.config, top_right(300, 300))
        started = time.monotonic_ns()
        self.browser = self.open("mini", True)
        shown = frames.times(started, self.browser)
        if all_windows:
            # As in Lumabar, the widget and settings windows exist but are not on the screen:
            # minimised. Chromium gives a later app window the first one's place and size.
            for label in ("main", "settings"):
                known = set(self.windows())
                self.open(label, False).wait(timeout=30)  # hands its window to the browser
                [window] = wait_for(lambda: [w for w in self.windows() if w not in known],
                                    what=f"the {label} window")
                width, height = WINDOWS[label]
                subprocess.run(["xdotool", "windowsize", window, str(width), str(height),
                                "windowminimize", window], check=True)
        return self.browser, shown

    @staticmethod
    def windows():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lumabar$"],
                               capture_output=True, text=True).stdout.split()
        return found


# ---- the run ------------------------------------------------------------------------------

def memory(pid):
    """PSS and USS of the whole tree, as if nothing else on the machine mapped the same files."""
    figures = alone(tree(pid))
    return {"pss": figures["pss"], "uss": figures["uss"]}


def measure(name, start, runs, seconds, use=None):
    """Start-up runs (warm: the first start is not counted), then one run left at rest."""
    bubble, artwork, after = [], [], []
    for run in range(runs + 1):
        process, (first, art) = start(all_windows=False)
        if run:
            bubble.append(first)
            artwork.append(art)
            after.append(art - first)
        stop(process)
        time.sleep(1)
    process, _ = start(all_windows=True)
    time.sleep(8)  # pages loaded, first polls done, the widget collapsed and hidden
    figures = {"startup_ms": statistics.median(artwork), "bubble_ms": statistics.median(bubble),
               "artwork_after_ms": statistics.median(after),
               "cpu": resting_cpu(process.pid, seconds),
               "processes": len(tree(process.pid))}
    figures.update(memory(process.pid))
    if use:
        use()
        time.sleep(5)
        after = memory(process.pid)
        figures.update(pss_after=after["pss"], uss_after=after["uss"],
                       pss_growth=after["pss"] - figures["pss"])
    stop(process)
    print(f"  {name}: done", file=sys.stderr, flush=True)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("config")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cycles", type=int, default=20)
    parser.add_argument("--searches", type=int, default=20)
    parser.add_argument("--no-anchor", action="store_true", help="Lumabar alone, no Chromium")
    args = parser.parse_args()
    with open(args.config) as f:
        config = json.load(f)

    scratch = tempfile.mkdtemp(prefix="lumabar-bench-")
    world = World(config)
    shim_data = os.path.join(scratch, "shim-data")
    os.makedirs(shim_data)
    for name, text in (("hash.conf", "ABC123"), ("app.conf", "")):
        with open(os.path.join(shim_data, name), "w") as f:
            f.write(text)
    try:
        lumabar = Lumabar(config, os.path.join(scratch, "home"))
        ours = measure("Lumabar", lambda all_windows: lumabar.start(), args.runs, args.seconds,
                       lambda: lumabar.use(args.cycles, args.searches, world.web_api))
        ours["cpu_mpv"] = rest_following_mpv(config, os.path.join(scratch, "home-mpv"),
                                             args.seconds, world.player)
        anchor = None
        if not args.no_anchor and config.get("chromium") and os.path.exists(config["chromium"]):
            shim = ShimHost(config["page_dir"], config["osascript"], config["player_watch"], shim_data, {
                "accountApiBase": "", "spotifyAccountsHost": "accounts.spotify.com",
                "spotifyClientId": "", "webApiHost": f"127.0.0.1:{config['web_api_port']}",
                "releaseApiBase": "", "releaseOwner": "", "releaseRepo": ""})
            try:
                chromium = Chromium(config, shim, os.path.join(scratch, "chromium-profile"))
                anchor = measure("Chromium", chromium.start, args.runs, args.seconds)
            finally:
                shim.close()  # and the player watch it started
        report(ours, anchor, args)
    finally:
        world.close()
        shutil.rmtree(scratch, True)


def report(ours, anchor, args):
    rows = [("resting CPU, % of one core", "cpu", "{:.2f}", "<= 0.2"),
            ("  following mpv and its cover.jpg instead", "cpu_mpv", "{:.2f}", "<= 0.2"),
            ("PSS at rest, MB", "pss", "{:.0f}", "<= 150"),
            ("USS at rest (private to these processes), MB", "uss", "{:.0f}", "<= 100"),
            (f"PSS after {args.cycles} expand/collapse + {args.searches} searches, MB", "pss_after",
             "{:.0f}", ""),
            ("  USS, MB", "uss_after", "{:.0f}", ""),
            ("  PSS growth from rest, MB", "pss_growth", "{:.0f}", "<= 10"),
            ("start-up to the bubble's first frame, ms (median)", "bubble_ms", "{:.0f}", ""),
            ("start-up to the artwork, ms (median)", "startup_ms", "{:.0f}", ""),
            ("  artwork after the first frame, ms (median)", "artwork_after_ms", "{:.0f}", "<= 100"),
            ("processes", "processes", "{:d}", "")]
    print(f"\nResting cost over {args.seconds:g} s, start-up median of {args.runs} warm runs\n")
    print(f"{'':58} {'Lumabar':>9} {'Chromium':>9} {'ratio':>6}  goal")
    for title, key, fmt, goal in rows:
        mine = ours.get(key)
        theirs = anchor.get(key) if anchor else None
        ratio = f"{mine / theirs:.2f}" if mine is not None and theirs else "-"
        cell = lambda v: fmt.format(v) if v is not None else "-"
        print(f"{title:58} {cell(mine):>9} {cell(theirs):>9} {ratio:>6}  {goal}")


if __name__ == "__main__":
    main()
