#!/usr/bin/env python3
"""Clients that send their requests slowly on purpose, to hold the server's request threads:
80 connections from one address, each sending a header byte every 2 s, never finishing. Shows,
with the service's own limits (8 connections per client, 10 s for a request's head and body),
that all but 8 are closed at once, that those 8 are cut off at the deadline, and how long an
init from another address takes meanwhile.
Usage: slow_clients.py [CONNECTIONS] [SECONDS]   (default 80 for 15 s)"""
import http.client
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # leaves no __pycache__ in the tree
from drill import Answer, Drill, Server, init_state  # noqa: E402

connections = int(sys.argv[1]) if len(sys.argv) > 1 else 80
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 15.0
per_client, deadline = 8, 10

drill = Drill("slow-clients", seconds + 60)
server = Server(drill, "slow", "accounts.db",
                config_members={"connections_per_client": per_client,
                                "request_deadline_seconds": deadline}).start()
install = drill.new_hash()
drill.check(server.register(install).status == 200, "the install was not registered")

closed_after = {}  # connection -> seconds from its start to the server closing it
lock = threading.Lock()
stop = threading.Event()


def slow(n):
    """One connection from 127.0.0.1 that trickles its request's head and never ends it."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", server.port), timeout=5) as s:
        s.sendall(f"GET /init?hash={install} HTTP/1.1\r\nHost: drill\r\nX-Slow: ".encode())
        while not stop.is_set():
            try:
                s.sendall(b"a")
                s.settimeout(2)
                if s.recv(4096) == b"":  # closed, after whatever answer it sent
                    break
            except socket.timeout:
                continue  # still open two seconds on: the next byte
            except OSError:
                break
        else:
            return
    with lock:
        closed_after[n] = time.monotonic() - started


latencies, states = [], []


def probe():
    """Init from 127.0.0.2, another client, one after the other until stopped."""
    while not stop.is_set():
        started = time.monotonic()
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=20,
                                          source_address=("127.0.0.2", 0))
        try:
            conn.request("GET", f"/init?hash={install}")
            response = conn.getresponse()
            body = response.read()
            states.append(init_state(Answer(response.status, body, {}, 0.0)))
        except (OSError, http.client.HTTPException) as error:
            states.append(type(error).__name__)
        finally:
            conn.close()
        latencies.append(time.monotonic() - started)
        time.sleep(0.1)


threads = [threading.Thread(target=slow, args=(n,), daemon=True) for n in range(connections)]
for thread in threads:
    thread.start()
prober = threading.Thread(target=probe, daemon=True)
prober.start()
time.sleep(seconds)
stop.set()
prober.join(timeout=30)
for thread in threads:
    thread.join(timeout=10)

at_once = sorted(t for t in closed_after.values() if t < deadline / 2)
at_deadline = sorted(t for t in closed_after.values() if t >= deadline / 2)
drill.check(len(at_once) == connections - per_client,
            f"{len(at_once)} closed at once, not {connections - per_client}")
drill.check(len(at_deadline) == per_client and all(t < deadline + 3 for t in at_deadline),
            f"cut off at the deadline: {[round(t, 1) for t in at_deadline]}")
drill.check(states and set(states) == {"unlinked"}, f"init from another client: {set(states)}")
drill.check(max(latencies, default=99) < 2, f"init took up to {max(latencies, default=0):.2f} s")
ended = server.stop()
drill.check(ended == 0, f"the server ended with {ended} on SIGTERM")
drill.finish(
    f"{connections} trickling connections from one address: {len(at_once)} closed at once "
    f"(within {max(at_once, default=0) * 1000:.0f} ms), {len(at_deadline)} cut off after "
    f"{min(at_deadline, default=0):.1f}-{max(at_deadline, default=0):.1f} s; "
    f"{len(latencies)} inits from another address meanwhile, slowest "
    f"{max(latencies, default=0) * 1000:.0f} ms")
