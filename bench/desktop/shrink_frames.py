"""The widget's animations frame by frame: what a shrinking box leaves behind, and frame times.

Run on a private display (tests/support/with-display) from bench/run, which passes the paths:
  shrink_frames.py CONFIG.json [--shots DIR] [--repeats 3]
The program runs with $LUMABAR_FRAME_MARK set, so each frame on screen carries the box's size
as it was when the page drew that frame. Two passes over the same moves:

- a screenshot of the main window's place every 30 ms while the box shrinks three ways (the
  result list emptied, the search closed by its arrow, the widget collapsed); a frame's stray
  area is the count of pixels more than 2 px outside the box it carries that differ from the
  desktop (taken once the widget has hidden). --shots keeps each series as PNG files. Any such
  pixel makes the run end with status 1, after its report.
- the few marked pixels read every 2 ms, which tells when each new frame reached the screen:
  the frame times of every animation, growing and shrinking, over --repeats rounds, with the
  program's CPU time over each.

LUMABAR_BENCH_ENV, a JSON object, adds environment variables to the program's runs."""
import argparse
import json
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import Host, wait_for, window_info, x_windows  # noqa: E402
from proc_memory import tree  # noqa: E402
from resting import cpu_seconds  # noqa: E402
from world import World, registered_home  # noqa: E402

EXTRA_ENV = json.loads(os.environ.get("LUMABAR_BENCH_ENV", "{}"))
# Where the page puts the box and the mark, from the window's top right (see WidgetView.css and
# platform/gtk/frame_mark.cpp).
BOX_TOP, BOX_RIGHT, RADIUS = 30, 5, 25
MARK_TOP, MARK_RIGHT, MARK_WIDTH, MARK_HEIGHT = 33, 36, 16, 4
TOLERANCE_PX = 2
SERIES_MS, SERIES_SECONDS = 30, 1.3


# ---- pictures -----------------------------------------------------------------------------

class Frame:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        magic, size, maxval, self.pixels = data.split(b"\n", 3)
        assert magic == b"P6" and maxval == b"255", path
        self.width, self.height = (int(n) for n in size.split())
        self.time_ns = int(os.path.basename(path).split(".")[0])

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return self.pixels[at], self.pixels[at + 1], self.pixels[at + 2]

    def png(self, path):
        rows = b"".join(b"\0" + self.pixels[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))
        chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body
                                    + struct.pack(">I", zlib.crc32(kind + body)))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def decode_mark(frame, left, top):
    """The box's (width, height) that the frame carries, or None where no mark shows."""
    sizes = []
    for block in (0, 1):
        r, g, b = frame.pixel(left + block * 8 + 4, top + 2)
        if abs(b - 165) > 2 or not r & 0x80:
            return None
        sizes.append((((r & 0x7F) << 8) | g) / 4)
    return tuple(sizes)


def outside_by(px, py, box):
    """How far the pixel's centre lies outside the rounded box (x0, y0, x1, y1), ends excluded."""
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(px + 0.5 - cx) - ((x1 - x0) / 2 - RADIUS)
    qy = abs(py + 0.5 - cy) - ((y1 - y0) / 2 - RADIUS)
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - RADIUS


def stray(frame, desktop, size):
    """Pixels more than 2 px outside the box of this size that are not the desktop's: their
    count and the box around them."""
    width, height = size
    right = frame.width - BOX_RIGHT
    box = (right - width, BOX_TOP, right, BOX_TOP + height)
    count, where = 0, None
    row_bytes = frame.width * 3
    for y in range(frame.height):
        row = slice(y * row_bytes, (y + 1) * row_bytes)
        if frame.pixels[row] == desktop.pixels[row]:
            continue
        # Between its rounded corners the box's inside is far from its outline.
        xs = range(frame.width)
        if box[1] - 3 <= y < box[3] + 3:
            inner = (math.floor(box[0]) + RADIUS + 3, math.ceil(box[2]) - RADIUS - 3)
            xs = [x for x in xs if not inner[0] <= x < inner[1]]
        for x in xs:
            seen, was = frame.pixel(x, y), desktop.pixel(x, y)
            if max(abs(a - b) for a, b in zip(seen, was)) <= 16:
                continue
            if outside_by(x, y, box) > TOLERANCE_PX:
                count += 1
                where = (min(where[0], x), min(where[1], y), max(where[2], x), max(where[3], y)) \
                    if where else (x, y, x, y)
    return count, where


# ---- the program --------------------------------------------------------------------------

class Widget:
    def __init__(self, config, home, web_api, scratch):
        self.config, self.web_api, self.scratch = config, web_api, scratch
        self.seen = None
        self.host = Host(config["lumabar"], registered_home(home), env={"LUMABAR_FRAME_MARK": "1", **EXTRA_ENV})
        self.main = wait_for(lambda: x_windows(self.host.pid).get("main"), what="the widget")[0]
        mini = wait_for(lambda: x_windows(self.host.pid).get("mini"), what="the bubble")[0]
        wait_for(lambda: window_info(mini)["map_state"] == "IsViewable", what="the bubble")
        time.sleep(3)  # the artwork loaded

    def key(self, *keys):
        subprocess.run(["xdotool", "key", *keys], check=True)

    def grab(self, every_ms, seconds, region, changes=False):
        folder = tempfile.mkdtemp(dir=self.scratch)
        args = [self.config["frame_grab"], *(str(v) for v in region), str(every_ms),
                str(seconds), folder] + (["--changes"] if changes else [])
        return subprocess.Popen(args, stdout=subprocess.DEVNULL), folder

    def window(self):
        """The main window's place: where it was last seen while it is hidden, None before."""
        info = window_info(self.main)
        if info["map_state"] == "IsViewable":
            self.seen = info
        return self.seen

    def mark_region(self, info):
        return (info["x"] + info["width"] - MARK_RIGHT - MARK_WIDTH, info["y"] + MARK_TOP,
                MARK_WIDTH, MARK_HEIGHT)

    def shows(self, size):
        """Waits until the box on screen carries this size."""
        def now():
            if not self.window():
                return False  # not shown yet
            grabber, folder = self.grab(1, 0.001, self.mark_region(self.window()))
            grabber.wait()
            [name] = os.listdir(folder)
            return decode_mark(Frame(os.path.join(folder, name)), 0, 0) == size
        wait_for(now, timeout=10, step=0.05, what=f"the box at {size}")
        time.sleep(0.3)

    def type_search(self, text):
        before = len(self.web_api.seen("GET"))
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
        wait_for(lambda: len(self.web_api.seen("GET")) > before, what="the search")

    def stop(self):
        self.host.stop()


def moves(widget):
    """Each move of the widget in turn, with what it is: (name, shrinks, act, size at the end).
    The arrow sits 23 px in and 117 px down in the box."""
    def arrow():
        info = widget.window()
        x = info["x"] + info["width"] - BOX_RIGHT - 330 + 23
        subprocess.run(["xdotool", "mousemove", str(x), str(info["y"] + BOX_TOP + 117)], check=True)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", "1"], check=True)
    return [
        ("expand", False, lambda: widget.key("ctrl+shift+space"), (330, 150)),
        ("results appear", False, lambda: widget.type_search("song"), (330, 465)),
        ("result list emptied", True, lambda: widget.key("ctrl+a", "BackSpace"), (330, 200)),
        ("results appear again", False, lambda: widget.type_search("song"), (330, 465)),
        ("search closed by the arrow", True, arrow, (330, 150)),
        ("search opened by the arrow", False, arrow, (330, 200)),
        ("search closed again", True, arrow, (330, 150)),
        ("collapse", True, lambda: widget.key("Escape"), (75, 75)),
    ]


def series_pass(widget, shots):
    """Screenshots every 30 ms through each shrink: {move: (frames, marked, worst stray, where)}.
    The desktop to compare with is taken once the widget has hidden again."""
    grabbed, region = {}, None
    for name, shrinks, act, size in moves(widget):
        if not shrinks:
            act()
            widget.shows(size)
            if region is None:
                info = widget.window()
                region = (info["x"], info["y"], info["width"], info["height"])
            continue
        grabber, folder = widget.grab(SERIES_MS, SERIES_SECONDS, region)
        time.sleep(0.1)
        act()
        grabber.wait()
        grabbed[name] = folder
        if name != "collapse":
            widget.shows(size)
    wait_for(lambda: window_info(widget.main)["map_state"] == "IsUnMapped", what="the widget to hide")
    grabber, folder = widget.grab(1, 0.001, region)
    grabber.wait()
    desktop = Frame(os.path.join(folder, os.listdir(folder)[0]))
    mark = (region[2] - MARK_RIGHT - MARK_WIDTH, MARK_TOP)
    out = {}
    for name, folder in grabbed.items():
        frames = [Frame(os.path.join(folder, n)) for n in sorted(os.listdir(folder))]
        worst, worst_at, marked = 0, None, 0
        keep = os.path.join(shots, name.replace(" ", "-")) if shots else None
        if keep:
            os.makedirs(keep, exist_ok=True)
        sizes = [decode_mark(frame, *mark) for frame in frames]
        for at, (frame, size_now) in enumerate(zip(frames, sizes)):
            marked += size_now is not None
            # A frame whose mark cannot be read (old pixels over it, or the window gone) is held
            # to the larger box of the marked frames on either side of it.
            allowed = size_now or max(
                [s for s in (next((s for s in reversed(sizes[:at]) if s), None),
                             next((s for s in sizes[at + 1:] if s), None)) if s],
                key=lambda s: s[0] * s[1], default=None)
            area, where = stray(frame, desktop, allowed) if allowed else (0, None)
            label = f"{(frame.time_ns - frames[0].time_ns) // 1_000_000:04d}ms"
            if allowed:
                label += (f"-{allowed[0]:g}x{allowed[1]:g}{'' if size_now else '-unmarked'}"
                          f"-stray{area}")
            if keep:
                frame.png(os.path.join(keep, label + ".png"))
            if area >= worst:
                worst, worst_at = area, (label, where)
        out[name] = (len(frames), marked, worst, worst_at)
    return out


def frame_times_pass(widget, rounds):
    """When each new frame of each move reached the screen: {move: [intervals in ms]}, and the
    CPU time the program took in the 1.4 s from the move: {move + " cpu": [ms]}."""
    out = {}
    for _ in range(rounds):
        for name, _, act, size in moves(widget):
            region = widget.mark_region(widget.window())
            grabber, folder = widget.grab(2, 1.5, region, changes=True)
            time.sleep(0.1)
            before = cpu_seconds(tree(widget.host.pid))
            act()
            grabber.wait()
            after = cpu_seconds(tree(widget.host.pid))
            out.setdefault(name + " cpu", []).append(
                1000 * sum(after[p] - before.get(p, 0.0) for p in after))
            shown = []
            for n in sorted(os.listdir(folder)):
                frame = Frame(os.path.join(folder, n))
                value = decode_mark(frame, 0, 0)
                if value and (not shown or shown[-1][1] != value):
                    shown.append((frame.time_ns, value))
            # From the first frame that moved to the one that arrived.
            moving = [t for t, v in shown]
            if len(moving) > 1:
                out.setdefault(name, []).append(
                    [(b - a) / 1e6 for a, b in zip(moving[1:], moving[2:])] if len(moving) > 2
                    else [])
                out.setdefault(name + " frames", []).append(len(moving) - 1)
            if name == "collapse":
                time.sleep(2)  # hidden; the next round expands again
            else:
                widget.shows(size)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("config")
    parser.add_argument("--shots", help="keep each screenshot series here as PNG files")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    with open(args.config) as f:
        config = json.load(f)

    scratch = tempfile.mkdtemp(prefix="lumabar-frames-")
    world = World(config)
    widget = None
    try:
        widget = Widget(config, os.path.join(scratch, "home"), world.web_api, scratch)
        series = series_pass(widget, args.shots)
        time.sleep(2)
        times = frame_times_pass(widget, args.repeats)
        report(series, times)
        if any(worst for _, _, worst, _ in series.values()):
            sys.exit(1)
    finally:
        if widget:
            widget.stop()
        world.close()
        shutil.rmtree(scratch, True)


def report(series, times):
    print(f"\nShrinking, a screenshot every {SERIES_MS} ms: stray pixels more than "
          f"{TOLERANCE_PX} px outside the box each frame carries\n")
    print(f"{'':28} {'frames':>6} {'marked':>6} {'worst':>6}  at")
    for name, (frames, marked, worst, at) in series.items():
        print(f"{name:28} {frames:>6} {marked:>6} {worst:>6}  {at or ''}")
    print("\nFrame times on screen (ms between new frames), all rounds together; the program's CPU "
          "time over the move (median of the rounds)\n")
    print(f"{'':28} {'frames':>9} {'median':>7} {'p90':>7} {'max':>7} {'>=33':>5} "
          f"{'CPU ms':>7}")
    for name in [n for n in times if not n.endswith((" frames", " cpu"))]:
        gaps = sorted(g for run in times[name] for g in run)
        counts = times[name + " frames"]
        if not gaps:
            continue
        p90 = gaps[min(len(gaps) - 1, int(0.9 * len(gaps)))]
        print(f"{name:28} {'/'.join(map(str, counts)):>9} {statistics.median(gaps):>7.1f} "
              f"{p90:>7.1f} {max(gaps):>7.1f} {sum(g >= 33 for g in gaps):>5} "
              f"{statistics.median(times[name + ' cpu']):>7.0f}")


if __name__ == "__main__":
    main()
