#!/usr/bin/env python3
"""PostgreSQL stopped and started again under load, with two lumabar-server instances sharing it.
Shows what the instances answer while the database is away (503 for every request that needs
it, never 500, while the update check that needs no database carries on), that neither
crashes, and how soon each serves again once PostgreSQL is back, without being restarted.
Then PostgreSQL is restarted once more while no request comes, and the first requests after it
must not fail on connections the old server closed.
Runs under tests/support/with-postgres (re-executes itself there when $LUMABAR_TEST_POSTGRES is
unset) and stops and starts that private server with its own pg_ctl on its data folder.
Usage: postgres_outage.py [OUTAGE_SECONDS]   (default 5)"""
import os
import pwd
import random
import shlex
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # leaves no __pycache__ in the tree
from drill import (  # noqa: E402
    DB_ROUTES, ROOT, Drill, FakeSpotify, Server, count_by, init_state, statuses)

if not os.environ.get("LUMABAR_TEST_POSTGRES"):
    os.execv(os.path.join(ROOT, "tests", "support", "with-postgres"),
             ["with-postgres", sys.executable, *sys.argv])

outage = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
recovery_limit = 30.0


class Postgres:
    """The private server with-postgres started, controlled as its owner through pg_ctl."""

    def __init__(self, url):
        self.url = url + "/postgres"
        self.data = self.query("SHOW data_directory")
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            pid = int(f.readline())
        self.bindir = os.path.dirname(os.readlink(f"/proc/{pid}/exe"))
        with open(f"/proc/{pid}/cmdline") as f:
            args = f.read().split("\0")[1:-1]
        at = args.index("-D")
        self.options = shlex.join(args[:at] + args[at + 2:])  # started again just as before
        owner = pwd.getpwuid(os.stat(self.data).st_uid).pw_name
        self.as_owner = ["runuser", "-u", owner, "--"] if os.geteuid() == 0 else []
        self.log = os.path.join(os.path.dirname(self.data), "drill-restart.log")
        self.restarted = False

    def query(self, sql):
        return subprocess.run(["psql", "-Atc", sql, self.url], check=True, capture_output=True,
                              text=True, timeout=30).stdout.strip()

    def pg_ctl(self, *args):
        subprocess.run([*self.as_owner, os.path.join(self.bindir, "pg_ctl"), "-D", self.data,
                        *args], check=True, stdout=subprocess.DEVNULL, timeout=60)

    def stop(self):
        self.pg_ctl("stop", "-m", "fast", "-w")

    def start(self):
        self.restarted = True
        self.pg_ctl("start", "-w", "-l", self.log, "-o", self.options)

    def cleanup(self):
        # The server pg_ctl started is no child of with-postgres: stopped here, and waited for.
        if self.restarted and os.path.exists(os.path.join(self.data, "postmaster.pid")):
            self.pg_ctl("stop", "-m", "fast", "-w")


drill = Drill("postgres-outage", outage + recovery_limit + 120)
pg = Postgres(os.environ["LUMABAR_TEST_POSTGRES"])
drill.hooks.append(pg.cleanup)
spotify = FakeSpotify(drill)
instances = {name: Server(drill, name, pg.url, spotify.base) for name in ("A", "B")}
for server in instances.values():
    server.start()

linked = []  # installs whose login was answered 200
for i in range(40):
    server = list(instances.values())[i % 2]
    install = drill.new_hash()
    if server.register(install).status == 200 and server.login(spotify, install).status == 200:
        linked.append(install)
drill.check(len(linked) == 40, f"only {len(linked)} of 40 logins before the outage worked")

records = []  # (instance, route, started, ended, status)
lock = threading.Lock()
stop = threading.Event()


def client(name, server):
    rng = random.Random()
    while not stop.is_set():
        route = rng.choice(("init", "init", "register", "login", "update"))
        started = time.monotonic()
        if route == "init":
            answer = server.init(rng.choice(linked))
        elif route == "update":
            answer = server.update_check()
        else:
            install = drill.new_hash()
            answer = server.register(install)
            if route == "login" and answer.status == 200:
                started = time.monotonic()
                answer = server.login(spotify, install)
                if answer.status == 200:
                    with lock:
                        linked.append(install)
        with lock:
            records.append((name, route, started, time.monotonic(), answer.status))
        time.sleep(0.02)


workers = [threading.Thread(target=client, args=item, daemon=True)
           for item in list(instances.items()) * 2]
for worker in workers:
    worker.start()
time.sleep(3)
stopping = time.monotonic()
pg.stop()
down = time.monotonic()
logged = {name: len(s.log_lines()) for name, s in instances.items()}
time.sleep(outage)
logged = {name: len(s.log_lines()) - logged[name] for name, s in instances.items()}
starting = time.monotonic()
pg.start()
up = time.monotonic()

first_2xx = {}
while len(first_2xx) < 2 and time.monotonic() < up + recovery_limit:
    with lock:
        for name, route, started, ended, status in records:
            if route in DB_ROUTES and started >= down and status == 200 and ended > up:
                first_2xx[name] = min(first_2xx.get(name, ended - up), ended - up)
    time.sleep(0.1)
recovered = up + max(first_2xx.values(), default=0) + 0.5
time.sleep(3)  # then every answer should be a 200 again
stop.set()
for worker in workers:
    worker.join(timeout=60)

before = [r for r in records if r[3] < stopping]
during = [r for r in records if r[2] >= down and r[3] <= starting]
after = [r for r in records if r[2] >= recovered]
db_during = count_by(r[4] for r in during if r[1] in DB_ROUTES)
update_during = count_by(r[4] for r in during if r[1] == "update")
drill.check(set(count_by(r[4] for r in before)) == {200},
            f"answers before the outage: {count_by(r[4] for r in before)}")
drill.check(db_during and set(db_during) == {503},
            f"database requests during the outage answered {db_during}, not only 503")
for route in DB_ROUTES:
    drill.note(f"{route} during the outage: "
               f"{statuses(count_by(r[4] for r in during if r[1] == route))}")
drill.check(set(update_during) == {200}, f"update checks during the outage: {update_during}")
drill.check(after and set(count_by(r[4] for r in after)) == {200},
            f"answers after the recovery: {count_by(r[4] for r in after)}")
errors = count_by(r[4] for r in records if isinstance(r[4], str))
drill.check(not errors, f"requests left without an answer: {errors}")
drill.check(len(first_2xx) == 2,
            f"not serving {recovery_limit:.0f} s after PostgreSQL came back: "
            f"{sorted(set(instances) - set(first_2xx))}")

# A restart while no request comes: each pooled connection learns only at its next use that the
# old server went away, and that use must not fail.
pg.stop()
pg.start()
quiet = {name: [] for name in instances}
quiet_log = {name: len(server.log_lines()) for name, server in instances.items()}


def burst(name, server):
    quiet[name].append(init_state(server.init(random.choice(linked))))


for _ in range(3):
    threads = [threading.Thread(target=burst, args=item, daemon=True)
               for item in list(instances.items()) * 6]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=30)
quiet = {name: count_by(states) for name, states in quiet.items()}
drill.note("log after the restart with no traffic: " + str(sorted(
    {line for name, server in instances.items() for line in server.log_lines()[quiet_log[name]:]})))
drill.check(all(set(states) == {"linked"} for states in quiet.values()),
            f"first inits after a restart with no traffic: {quiet}")

# Every login answered 200, before, during or after, reads back linked from either instance.
lost = [h for h in linked for s in instances.values() if init_state(s.init(h)) != "linked"]
drill.check(not lost, f"{len(lost)} answered logins do not read back linked")
for name, server in instances.items():
    drill.check(server.alive(), f"instance {name} died: {server.log_lines()[-3:]}")
    ended = server.stop()
    drill.check(ended == 0, f"instance {name} ended with {ended} on SIGTERM")
failed_during = len([r for r in during if r[1] in DB_ROUTES])
slowest = max((r[3] - r[2] for r in during), default=0)
drill.finish(
    f"{outage:.0f} s outage, 2 instances: database requests during it {statuses(db_during)}, "
    f"update checks {statuses(update_during)}, slowest answer {slowest * 1000:.0f} ms; "
    f"log lines {sum(logged.values())} for {failed_during} failed requests; "
    "first 2xx after PostgreSQL's return "
    + ", ".join(f"{n} {first_2xx[n]:.2f} s" if n in first_2xx else f"{n} never"
                for n in instances)
    + f" (stop took {down - stopping:.2f} s, start {up - starting:.2f} s); "
    f"logins answered 200 {len(linked)}, lost {len(lost)}; first 18 inits after a restart "
    "with no traffic " + ", ".join(f"{n} {statuses(quiet[n])}" for n in instances))
