"""The longest main-loop stall of the real program while something it depends on fails.

Run on a private display (tests/support/with-display) from bench/run:
  stall.py CONFIG.json [--seconds 20]
For each fault the widget is expanded and collapsed with `--toggle` every second, the wheel
steps the volume over the bubble, and the program's own main-loop probe ($LUMABAR_STALL_PROBE)
reports its longest stall. Prints one line per fault: the longest stall, the stalls over 50 ms,
whether every expansion and collapse showed, and whether "app.conf" and "hash.conf" were kept.
Faults:
  none          nothing wrong, for comparison
  player hung   the player stops answering (its process stopped): every call waits 5 s
  disk full     the data folder's file system is full while the preferences are changed
The disk-full run needs root, to mount a small tmpfs in a mount namespace of its own."""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Host, wait_for, window_info, x_windows, xdotool  # noqa: E402
from player import FakePlayer  # noqa: E402

APP_CONF = '{"token":"T","token_time":1}'


def prepare(home, folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "hash.conf"), "w") as f:
        f.write("ABC123")
    with open(os.path.join(folder, "app.conf"), "w") as f:
        f.write(APP_CONF)


def kept(folder):
    """hash.conf and app.conf as they were, and prefs.conf, if there, whole."""
    with open(os.path.join(folder, "hash.conf")) as f:
        hash_conf = f.read()
    with open(os.path.join(folder, "app.conf")) as f:
        app_conf = f.read()
    prefs = os.path.join(folder, "prefs.conf")
    if os.path.exists(prefs):
        with open(prefs) as f:
            try:
                json.load(f)
            except ValueError:
                return False
    return hash_conf == "ABC123" and app_conf == APP_CONF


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
    subprocess.run([config["lumabar"]], env={**os.environ, "HOME": home}, timeout=20)
    settings = wait_for(lambda: x_windows(host.pid).get("Settings"), what="the settings")[0]
    wait_for(lambda: window_info(settings)["map_state"] == "IsViewable", what="it to show")
    at = window_info(settings)
    for x, y in [(30, 223), (525, 159)]:
        xdotool("mousemove", at["x"] + x, at["y"] + y)
        time.sleep(0.2)
        xdotool("click", 1)
        time.sleep(0.3)


def run(config, name, seconds):
    home = tempfile.mkdtemp(prefix="lumabar-stall-")
    folder = os.path.join(home, ".local", "share", "com.lumabar")
    mounted = False
    try:
        if name == "disk full":
            os.makedirs(folder)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder],
                           check=True)
            mounted = True
        prepare(home, folder)
        probe = os.path.join(home, "stall")
        player = FakePlayer(config["fake_player"])
        player.set(status="Playing", track={"id": "/com/spotify/track/1", "title": "T",
                                            "artists": ["A"], "length_us": 200_000_000})
        host = Host(config["lumabar"], home, env={"LUMABAR_STALL_PROBE": probe})
        try:
            main = wait_for(lambda: x_windows(host.pid).get("main"), what="the widget")[0]
            mini = wait_for(lambda: x_windows(host.pid).get("mini"), what="the bubble")[0]
            time.sleep(2)  # settled
            if name == "player hung":
                os.kill(player.process.pid, signal.SIGSTOP)
            if name == "disk full":
                fill(folder)
            at = window_info(mini)
            showed = True
            end = time.monotonic() + seconds
            expanded = False
            while time.monotonic() < end:
                subprocess.run([config["lumabar"], "--toggle"], env={**os.environ, "HOME": home},
                               timeout=20, check=True)
                expanded = not expanded
                want = "IsViewable" if expanded else None
                try:
                    if want:
                        wait_for(lambda: window_info(main)["map_state"] == want, timeout=3)
                except AssertionError:
                    showed = False
                if not expanded:
                    xdotool("mousemove", at["x"] + at["width"] - 40, at["y"] + 67)
                    xdotool("click", 5)
                    if name == "disk full":
                        change_a_preference(config, host, home)
                time.sleep(1)
            time.sleep(1.5)  # the probe writes each second
            with open(probe) as f:
                longest, stalls = f.read().split()
            return float(longest), int(stalls), showed, kept(folder)
        finally:
            host.stop()
            if name == "player hung":
                os.kill(player.process.pid, signal.SIGCONT)
            player.stop()
    finally:
        if mounted:
            subprocess.run(["umount", "-l", folder], check=False)
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("config")
    parser.add_argument("--seconds", type=int, default=20)
    args = parser.parse_args()
    with open(args.config) as f:
        config = json.load(f)
    faults = ["none", "player hung"]
    if os.geteuid() == 0:
        faults.append("disk full")
    print(f"{'fault':<12} {'longest stall':>14} {'over 50 ms':>11}  expanded and collapsed  files kept")
    for name in faults:
        longest, stalls, showed, files = run(config, name, args.seconds)
        print(f"{name:<12} {longest:>11.1f} ms {stalls:>11}  {'yes' if showed else 'NO':<22}  "
              f"{'yes' if files else 'NO'}")


if __name__ == "__main__":
    # The tmpfs is mounted in a mount namespace of this run's own, never the machine's.
    if os.geteuid() == 0 and not os.environ.get("LUMABAR_STALL_NS"):
        os.environ["LUMABAR_STALL_NS"] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable,
                              *sys.argv])
    main()
