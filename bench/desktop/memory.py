"""What Lumabar holds in memory through a long use, in each setting of the web engine tried.

Run on a private display (tests/support/with-display) from bench/run, which passes the paths:
  memory.py CONFIG.json [--cycles 120] [--every 20] [--used-at 60] [--searches 20] [--levers]
Counted: the host and all its processes (WebKit's web and network processes, their sandbox),
page by page, as if nothing else on the machine mapped the same files (other programs on a
shared machine would lower the figures). USS is the pages none of the others maps; PSS adds each
shared page divided among those that map it, so it falls when another program maps the same
libraries. For each setting, one run of the program:
- at rest (30 s after start, the widget collapsed and hidden): PSS and USS alone, and PSS while
  a second program on the same engine runs (lumabar-engine-neighbour), as on a desktop with
  another WebKit program;
- the curve: PSS and USS every 20 expand/collapse cycles up to 120;
- after 60 cycles and 20 searches (typed once the 60th cycle is done): the same as at rest, and
  again once the widget has been hidden for 20 s (what WebKit lets go of by itself).
Each figure is the reading of median USS among three 2 s apart.
With --levers, each other setting tried is run too, up to the searches. Then where the kept setting's USS goes, by process and by mapping,
and what the neighbour alone costs: the engine's floor for any program that shows a page.
LUMABAR_BENCH_ENV, a JSON object, adds environment variables to every run."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import wait_for, x_windows  # noqa: E402
from proc_memory import alone, tree  # noqa: E402
from resting import Lumabar, stop  # noqa: E402
from world import World  # noqa: E402

KEPT = "without DMA-BUF (kept)"
# (name, environment): the renderer kept first, then what else was tried.
LEVERS = [
    (KEPT, {}),
    ("DMA-BUF renderer (before)", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}),
    ("DMA-BUF renderer, shared memory", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0",
                                         "WEBKIT_DMABUF_RENDERER_FORCE_SHM": "1"}),
    ("kept + 2 malloc arenas, low trim", {"MALLOC_ARENA_MAX": "2",
                                          "MALLOC_TRIM_THRESHOLD_": "131072",
                                          "MALLOC_MMAP_THRESHOLD_": "131072"}),
    ("kept + no compositing mode", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
]
# WebKit drops a hidden view's backing store 10 s after it was last drawn.
HIDDEN_S = 15
# Start-up's garbage is still held 8 s after the start, and gone after 30.
REST_S = 30


# How the program sets the engine up for itself (unless the environment says otherwise).
PROGRAMS_ENGINE = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}


class Neighbour:
    """lumabar-engine-neighbour running while the block runs, its web process up; env: what it
    adds to the environment."""

    def __init__(self, config, env=None):
        self.config = config
        self.env = {**os.environ, **(env or {})}

    def __enter__(self):
        self.process = subprocess.Popen([self.config["neighbour"]], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=self.env)
        wait_for(lambda: len(tree(self.process.pid)) >= 3 and x_windows(self.process.pid),
                 what="the neighbour's window and web process")
        time.sleep(4)  # its page shown
        return self

    def __exit__(self, *_):
        stop(self.process)
        time.sleep(1)


def sample(pid, beside=None):
    """Three readings 2 s apart, the one of median USS; beside: the neighbour sharing pages."""
    readings = []
    for n in range(3):
        if n:
            time.sleep(2)
        readings.append(alone(tree(pid), tree(beside.process.pid) if beside else ()))
    return sorted(readings, key=lambda r: r["uss"])[1]


def settled(pid):
    time.sleep(5)  # the window hidden and the page's timers past the collapse
    return sample(pid)


def run(config, world, home, env, cycles, every, used_at, searches):
    lumabar = Lumabar(config, home, env)
    process, _ = lumabar.start()
    try:
        time.sleep(REST_S)  # pages loaded, start-up's garbage collected, the widget hidden
        figures = {"rest": sample(process.pid)}
        with Neighbour(config) as neighbour:
            figures["rest_beside"] = sample(process.pid, neighbour)
        figures["curve"] = [(0, figures["rest"])]
        done = 0
        while done < cycles:
            lumabar.cycles(every)
            done += every
            figures["curve"].append((done, settled(process.pid)))
            if done == used_at:
                lumabar.searches(searches, world.web_api)
                figures["used"] = settled(process.pid)
                with Neighbour(config) as neighbour:
                    figures["used_beside"] = sample(process.pid, neighbour)
                figures["curve"].append((f"{done}+{searches}s", figures["used"]))
                time.sleep(HIDDEN_S)
                figures["hidden"] = sample(process.pid)
                figures["curve"].append((f"+{HIDDEN_S + 5}s hidden", figures["hidden"]))
        return figures
    finally:
        stop(process)
        time.sleep(1)


def floor(config):
    """The neighbour alone: any program on this engine that shows a short page, with the engine
    set up as the program sets it up for itself."""
    with Neighbour(config, PROGRAMS_ENGINE) as neighbour:
        return sample(neighbour.process.pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("config")
    parser.add_argument("--cycles", type=int, default=120)
    parser.add_argument("--every", type=int, default=20)
    parser.add_argument("--used-at", type=int, default=60)
    parser.add_argument("--searches", type=int, default=20)
    parser.add_argument("--levers", action="store_true", help="also each other setting, to 60")
    args = parser.parse_args()
    with open(args.config) as f:
        config = json.load(f)

    scratch = tempfile.mkdtemp(prefix="lumabar-memory-")
    world = World(config)
    try:
        rows = {}
        for n, (name, env) in enumerate(LEVERS if args.levers else LEVERS[:1]):
            cycles = args.cycles if name == KEPT else args.used_at
            rows[name] = run(config, world, os.path.join(scratch, f"home{n}"), env, cycles,
                             args.every, args.used_at, args.searches)
            print(f"  {name}: done", file=sys.stderr, flush=True)
        report(rows, floor(config), args)
    finally:
        world.close()
        shutil.rmtree(scratch, True)


def report(rows, neighbour, args):
    used = f"after {args.used_at} cycles + {args.searches} searches"
    print(f"\nMemory of Lumabar's processes, MB: at rest, {used}, and with another program on "
          "the same engine running\n")
    print(f"{'':36} {'at rest':>11} {'beside':>7}  {used:>26} {'beside':>7}")
    print(f"{'':36} {'PSS':>5} {'USS':>5} {'PSS':>7}  {'PSS':>5} {'USS':>5} "
          f"{'PSS+':>7} {'USS+':>6} {'PSS':>7}")
    for name, f in rows.items():
        rest, used_ = f["rest"], f["used"]
        print(f"{name:36} {rest['pss']:5.0f} {rest['uss']:5.0f} {f['rest_beside']['pss']:7.0f}  "
              f"{used_['pss']:5.0f} {used_['uss']:5.0f} {used_['pss'] - rest['pss']:+7.0f} "
              f"{used_['uss'] - rest['uss']:+6.0f} {f['used_beside']['pss']:7.0f}")
    print(f"{'goal (the program alone)':36} {'<=150':>5} {'<=100':>5} {'':7}  {'':5} {'':5} "
          f"{'<=10':>7} {'<=10':>6}")

    print(f"\nThe curve: PSS / USS every {args.every} cycles ({args.searches} searches after the "
          f"{args.used_at}th)\n")
    for name, f in rows.items():
        points = "  ".join(f"{at}: {m['pss']:.0f}/{m['uss']:.0f}" for at, m in f["curve"])
        print(f"{name:36} {points}")

    kept = rows[KEPT]
    print(f"\nWhere the kept setting's USS goes, MB (at rest -> {used})\n")
    rest, used_ = kept["rest"], kept["used"]
    for process, (_, uss) in sorted(used_["by_process"].items(), key=lambda i: -i[1][1]):
        if uss >= 0.5:
            print(f"  {process:34} {rest['by_process'].get(process, (0, 0))[1]:6.1f} -> {uss:6.1f}")
    print()
    for kind, mb in used_["by_mapping"].most_common(12):
        print(f"  {kind:34} {rest['by_mapping'].get(kind, 0):6.1f} -> {mb:6.1f}")
    print(f"\nThe engine's floor: lumabar-engine-neighbour alone, one view of a short page, "
          f"painted as the program paints (no DMA-BUF, on the CPU): "
          f"PSS {neighbour['pss']:.0f}, USS {neighbour['uss']:.0f} MB ("
          + ", ".join(f"{p} {u:.0f}" for p, (_, u) in neighbour["by_process"].items() if u >= 0.5)
          + ")")


if __name__ == "__main__":
    main()
