#!/usr/bin/env python3
"""kill -9 of a SQLite-backed lumabar-server while clients register and log in, then a restart on
the same file, several times over. Shows that every registration and login answered 200 before a
kill is still there after it (read back through init, and from the file), that the file passes
integrity_check, and that init never serves a half-written account, also for the logins that
were in flight when the server died.
Usage: sqlite_kill.py [ROUNDS] [SECONDS_PER_ROUND]   (default 3 rounds of 4 s)"""
import os
import random
import shutil
import sys
import threading
import time

sys.dont_write_bytecode = True  # leaves no __pycache__ in the tree
from drill import Drill, FakeSpotify, Server, init_state, install_rows, integrity  # noqa: E402

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
clients = 4

drill = Drill("sqlite-kill", rounds * (seconds + 60) + 60)
spotify = FakeSpotify(drill)
server = Server(drill, "sqlite", "accounts.db", spotify.base).start()

registered, linked, in_flight = set(), set(), set()  # in_flight: the answer never came
lock = threading.Lock()
dying = threading.Event()


def answered(install, answer, into):
    """False when this client should stop: the server is gone."""
    with lock:
        if answer.status == 200:
            into.add(install)
            return True
        # Only a connection cut by the kill excuses a missing answer.
        drill.check(isinstance(answer.status, str) and dying.is_set(),
                    f"{answer.status} before the kill: {answer.body[:200]!r}")
        in_flight.add(install)
        return False


def client():
    while not dying.is_set():
        install = drill.new_hash()
        if not answered(install, server.register(install), registered):
            return
        if not answered(install, server.login(spotify, install), linked):
            return


def snapshot_check(round_):
    """The file as the killed server left it, copied so that reading it changes nothing."""
    copy = drill.path(f"snapshot-{round_}")
    os.makedirs(copy)
    for suffix in ("", "-wal"):
        if os.path.exists(server.database + suffix):
            shutil.copy(server.database + suffix, os.path.join(copy, "accounts.db" + suffix))
    file = os.path.join(copy, "accounts.db")
    result = integrity(file)
    drill.check(result == "ok", f"round {round_}: integrity_check after the kill: {result}")
    rows = install_rows(file)
    missing = [h for h in registered if h not in rows]
    drill.check(not missing, f"round {round_}: {len(missing)} answered registrations missing")
    unlinked = [h for h in linked if h in rows and rows[h][1] is None]
    drill.check(not unlinked, f"round {round_}: {len(unlinked)} answered logins not in the file")
    # A row is linked in full or not at all.
    torn = [h for h, r in rows.items() if len({v is None for v in r[:4]}) != 1]
    drill.check(not torn, f"round {round_}: {len(torn)} rows half linked")


kills_mid_request = 0
for round_ in range(1, rounds + 1):
    dying.clear()
    workers = [threading.Thread(target=client, daemon=True) for _ in range(clients)]
    for worker in workers:
        worker.start()
    time.sleep(seconds)
    before = len(in_flight)
    dying.set()
    server.kill9()
    for worker in workers:
        worker.join(timeout=60)
    kills_mid_request += len(in_flight) > before
    snapshot_check(round_)
    server.start()
    # Through the service itself: every answered login reads back linked, every other install
    # either linked or not, never something in between.
    wrong = {}
    for install in sorted(registered | in_flight):
        state = init_state(server.init(install))
        expected = {"linked"} if install in linked else {"linked", "unlinked"}
        if state not in expected:
            wrong[install] = state
    drill.check(not wrong, f"round {round_}: init after the restart: {list(wrong.items())[:5]}")
    drill.note(f"round {round_}: {len(registered)} registered, {len(linked)} linked, "
               f"{len(in_flight)} in flight at kills so far")

# The unanswered ones may have landed either way; registering and logging in again must work.
retried = random.sample(sorted(in_flight), min(10, len(in_flight)))
relinked = sum(server.register(h).status in (200, 409) and server.login(spotify, h).status == 200
               for h in retried)
drill.check(relinked == len(retried), f"{len(retried) - relinked} in-flight installs unusable")
found = sum(init_state(server.init(h)) == "linked" for h in linked)
exit_status = server.stop()
drill.check(exit_status == 0, f"the restarted server ended with {exit_status} on SIGTERM")
final = integrity(server.database)
drill.check(final == "ok", f"integrity_check at the end: {final}")
drill.check(found == len(linked), f"{len(linked) - found} answered logins lost")
drill.check(len(linked) > 0, "no login was answered 200 at all")
drill.finish(f"{rounds} kills under load ({clients} clients): logins answered 200 before the "
             f"kills {len(linked)}, found linked after restart {found}; registrations answered "
             f"200 {len(registered)}; requests cut off by a kill {len(in_flight)} "
             f"({kills_mid_request}/{rounds} kills mid-request); integrity_check {final}")
