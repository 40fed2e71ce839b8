#!/usr/bin/env python3
"""The SQLite database's file system full under a running lumabar-server, then read-only at a
start. Shows what a request that writes is answered meanwhile (503 with a JSON error, never
500) and that it leaves one log line naming the cause, that linked installs still read back,
that writing resumes without a restart once space returns, what a start on a read-only file
system does, and that in the end nothing answered 200 is lost and the file passes
integrity_check.
Root writes through chmod, so the database sits on a small tmpfs, in a mount namespace of the
drill's own, that is filled or remounted read-only. (A live remount is refused while the server
holds the file open, so read-only is tried at a start.)
Usage: disk_full.py [SECONDS_FULL]   (default 4)"""
import errno
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # leaves no __pycache__ in the tree
from drill import (  # noqa: E402
    DidNotStart, Drill, FakeSpotify, Server, count_by, init_state, install_rows, integrity,
    statuses)

if not os.environ.get("LUMABAR_DRILL_NS"):
    os.environ["LUMABAR_DRILL_NS"] = "1"
    # Without root, a user namespace of its own may still mount a tmpfs.
    mapped = [] if os.geteuid() == 0 else ["-r"]
    os.execvp("unshare", ["unshare", "-m", *mapped, "--propagation", "private", sys.executable,
                          *sys.argv])

full_seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 4.0
drill = Drill("disk-full", full_seconds + 120)
mount = drill.path("db")
os.makedirs(mount)
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", mount], check=True)
drill.hooks.append(lambda: subprocess.run(["umount", "-l", mount], check=False))
spotify = FakeSpotify(drill)
server = Server(drill, "sqlite", os.path.join(mount, "accounts.db"), spotify.base).start()

registered, linked = set(), set()
for i in range(40):
    install = drill.new_hash()
    if server.register(install).status == 200:
        registered.add(install)
        if i % 2 == 0 and server.login(spotify, install).status == 200:
            linked.add(install)
drill.check(len(registered) == 40 and len(linked) == 20, "the healthy start failed")
pending = sorted(registered - linked)  # registered, for logins while the disk is full


def fill():
    """Writes a filler until the file system refuses; its size in KiB."""
    size = 0
    with open(os.path.join(mount, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                size += f.write(b"\0" * 4096)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise
    return size // 1024


def json_error(answer):
    try:
        return isinstance(json.loads(answer.body).get("error"), str)
    except (ValueError, AttributeError):
        return False


filled = fill()
log_start = len(server.log_lines())
writes, reads, updates = [], [], []
deadline = time.monotonic() + full_seconds
while time.monotonic() < deadline:
    install = drill.new_hash()
    answer = server.register(install)
    writes.append(("register", answer))
    if answer.status == 200:
        registered.add(install)
    if pending:
        install = pending.pop()
        answer = server.login(spotify, install)
        writes.append(("login", answer))
        if answer.status == 200:
            linked.add(install)
    reads.append(init_state(server.init(sorted(linked)[len(reads) % len(linked)])))
    updates.append(server.update_check().status)
    time.sleep(0.01)
new_lines = server.log_lines()[log_start:]
failed = [a for _, a in writes if a.status != 200]
write_status = count_by(f"{route} {a.status}" for route, a in writes)
drill.check(failed, f"no write failed on a full disk: {write_status}")
drill.check(all(a.status == 503 for a in failed),
            f"writes on a full disk answered {write_status}, not 503")
drill.check(all(json_error(a) for route, a in writes if route == "register" and a.status != 200),
            "a failed registration's body is not a JSON error")
drill.check(len(new_lines) == len(failed),
            f"{len(new_lines)} log lines for {len(failed)} failed writes")
drill.check(all("full" in line for line in new_lines),
            f"a log line does not name the cause: {new_lines[:2]}")
drill.check(set(reads) == {"linked"}, f"init of linked installs on a full disk: {count_by(reads)}")
drill.check(set(updates) == {200}, f"update checks on a full disk: {count_by(updates)}")
drill.note(f"log lines on the full disk: {sorted(set(new_lines))[:3]}")

# Space returns: writing must work again without a restart.
os.remove(os.path.join(mount, "filler"))
freed = time.monotonic()
resumed = None
while resumed is None and time.monotonic() < freed + 10:
    install = drill.new_hash()
    if server.register(install).status == 200:
        registered.add(install)
        resumed = time.monotonic() - freed
drill.check(resumed is not None, "registration did not work again within 10 s of space returning")
install = drill.new_hash()
relinked = server.register(install).status == 200 and server.login(spotify, install).status == 200
drill.check(relinked, "a login after space returned failed")
if relinked:
    registered.add(install)
    linked.add(install)

# Read-only at a start: the server is stopped, the mount made read-only, the server started.
ended = server.stop()
drill.check(ended == 0, f"the server ended with {ended} on SIGTERM")
subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
try:
    server.start()
    readonly_start = "served"
    readonly = count_by([server.register(drill.new_hash()).status] +
                        [init_state(server.init(h)) for h in sorted(linked)[:5]])
    drill.check(set(readonly) <= {503, "linked"}, f"on a read-only file system: {readonly}")
    server.stop()
except DidNotStart as error:
    lines = error.args[0]
    readonly_start = f"refused, exit {server.process.returncode}, saying"
    readonly = lines[-1] if lines else "nothing"
    drill.check(len(lines) == 1, f"a refused start printed {len(lines)} lines: {lines[:3]}")
subprocess.run(["mount", "-o", "remount,rw", mount], check=True)

server.start()
states = count_by(init_state(server.init(h)) for h in sorted(registered))
drill.check(states == count_by(["linked"] * len(linked) + ["unlinked"] *
                               (len(registered) - len(linked))),
            f"init after it all: {states} for {len(linked)} linked of {len(registered)}")
server.stop()
rows = install_rows(server.database)
drill.check(registered <= set(rows), "an answered registration is missing from the file")
result = integrity(server.database)
drill.check(result == "ok", f"integrity_check: {result}")
drill.finish(
    f"{full_seconds:.0f} s on a full disk (filler {filled} KiB): writes {statuses(write_status)}, "
    f"{len(new_lines)} log lines; init of linked installs {statuses(count_by(reads))}; "
    f"update checks {statuses(count_by(updates))}; first write after space returned "
    + (f"{resumed:.2f} s" if resumed is not None else "never")
    + f"; read-only start {readonly_start} {readonly}; answered registrations "
    f"{len(registered)} all in the file: {registered <= set(rows)}; integrity_check {result}")
