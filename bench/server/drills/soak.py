#!/usr/bin/env python3
"""A soak: mixed traffic at a steady rate against one SQLite-backed lumabar-server (init of
linked and unlinked installs, registrations, logins through the fake Spotify, update checks,
the latest-release tag, CORS preflights), with its memory sampled from /proc every second.
Shows the memory after the first tenth of the run (the first minute of the default 10) and at
the end, the growth between them, the answers by status (every one of them an expected one),
and the latency.
Usage: soak.py [SECONDS] [REQUESTS_PER_SECOND]   (default 600 s at 40/s)"""
import os
import random
import statistics
import sys
import threading
import time

sys.dont_write_bytecode = True  # leaves no __pycache__ in the tree
from drill import (  # noqa: E402
    Drill, FakeSpotify, Server, call, count_by, init_state, memory_kib, statuses)

seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 600.0
rate = float(sys.argv[2]) if len(sys.argv) > 2 else 40.0
clients = 4
mark = min(60.0, seconds / 10)

drill = Drill("soak", seconds + 120)
spotify = FakeSpotify(drill)
server = Server(drill, "sqlite", "accounts.db", spotify.base).start()
linked, unlinked = [], []
for i in range(100):
    install = drill.new_hash()
    server.register(install)
    if i % 4 and server.login(spotify, install).status == 200:
        linked.append(install)
    else:
        unlinked.append(install)
drill.check(len(linked) == 75, f"only {len(linked)} of 75 seeding logins worked")

# Each kind of request, and what it should get: init's answer is read as linked or unlinked.
KINDS = {
    "init linked": (30, lambda rng: init(rng.choice(linked)), "linked"),
    "init unlinked": (10, lambda rng: init(rng.choice(unlinked)), "unlinked"),
    "register": (10, lambda rng: plain(server.register(drill.new_hash())), 200),
    "register+login": (10, lambda rng: login(), 200),
    "update offered": (15, lambda rng: plain(server.update_check("0.1.0")), 200),
    "update current": (10, lambda rng: plain(server.update_check("0.2.0")), 204),
    "latest release": (10, lambda rng: plain(call(server.port, "GET",
                                                  "/repos/lumabar/lumabar/releases/latest")), 200),
    "preflight": (5, lambda rng: plain(call(server.port, "OPTIONS", "/init")), 204),
}


def plain(answer):
    """(status, outcome)"""
    return answer.status, answer.status


def init(install):
    answer = server.init(install)
    return answer.status, init_state(answer)


def login():
    install = drill.new_hash()
    registered = server.register(install)
    return plain(server.login(spotify, install) if registered.status == 200 else registered)


results = []  # (kind, status, outcome, seconds)
lock = threading.Lock()
started = time.monotonic()


def client(n):
    """Sends at rate/clients on a fixed schedule, so a slow answer does not lower the rate."""
    rng = random.Random(n)
    names = list(KINDS)
    weights = [KINDS[k][0] for k in names]
    interval = clients / rate
    due = started + n * interval / clients
    while due < started + seconds:
        time.sleep(max(0.0, due - time.monotonic()))
        kind = rng.choices(names, weights)[0]
        begun = time.monotonic()
        status, outcome = KINDS[kind][1](rng)
        with lock:
            results.append((kind, status, outcome, time.monotonic() - begun))
        due += interval


workers = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(clients)]
for worker in workers:
    worker.start()
samples = []  # (seconds since the start, RSS KiB, PSS KiB)
while any(worker.is_alive() for worker in workers):
    rss, pss = memory_kib(server.pid)
    samples.append((time.monotonic() - started, rss, pss))
    time.sleep(1)
for worker in workers:
    worker.join()
elapsed = time.monotonic() - started
rss, pss = memory_kib(server.pid)
samples.append((elapsed, rss, pss))

at_mark = min(samples, key=lambda s: abs(s[0] - mark))
# The curve, to tell a leak (steady climb) from caches filling to their bounds (a flattening one).
minutes = [min(samples, key=lambda s: abs(s[0] - m)) for m in range(0, int(elapsed) + 1, 60)]
drill.note("RSS each minute, MiB: " + " ".join(f"{s[1] / 1024:.1f}" for s in minutes)
           + f"; database file {os.path.getsize(server.database) / 1024:.0f} KiB at the end")
end = samples[-1]
unexpected = count_by(f"{kind}: {outcome}" for kind, _, outcome, _ in results
                      if outcome != KINDS[kind][2])
drill.check(not unexpected, f"unexpected answers: {unexpected}")
drill.check(server.alive(), "the server died")
ended = server.stop()
drill.check(ended == 0, f"the server ended with {ended} on SIGTERM")
latencies = sorted(r[3] for r in results)
by_status = count_by(r[1] for r in results)
drill.finish(
    f"{elapsed:.0f} s at {len(results) / elapsed:.1f} requests/s: RSS {at_mark[1] / 1024:.1f} MiB "
    f"at {at_mark[0]:.0f} s, {end[1] / 1024:.1f} MiB at the end "
    f"({(end[1] - at_mark[1]) / at_mark[1] * 100:+.1f}%), PSS {at_mark[2] / 1024:.1f} -> "
    f"{end[2] / 1024:.1f} MiB ({(end[2] - at_mark[2]) / at_mark[2] * 100:+.1f}%), peak RSS "
    f"{max(s[1] for s in samples) / 1024:.1f} MiB; answers {statuses(by_status)}; unexpected "
    f"{sum(unexpected.values())}; latency median {statistics.median(latencies) * 1000:.1f} ms, "
    f"p99 {latencies[int(len(latencies) * 0.99)] * 1000:.1f} ms, max {latencies[-1] * 1000:.0f} ms")
