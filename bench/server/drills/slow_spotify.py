#!/usr/bin/env python3
"""Logins while the music service is slow (answers after 30 s) or dead (connection refused).
Shows that a login is answered with its failure page (502) within the server's own limit on a
call to the service (15 s, server/spotify/http_call.cpp) rather than after the service's 30 s,
and that init and the update check are not held up meanwhile. The same is measured again with
several slow logins at once, from one address whose limits the drill lifts.
Usage: slow_spotify.py [CONCURRENT_LOGINS]   (default 10)"""
import http.server
import json
import sys
import threading
import time

sys.dont_write_bytecode = True  # leaves no __pycache__ in the tree
from drill import Drill, Server, free_port, init_state  # noqa: E402

concurrent = int(sys.argv[1]) if len(sys.argv) > 1 else 10
call_limit = 15.0  # CURLOPT_TIMEOUT_MS in server/spotify/http_call.cpp
held_up = 2.0  # an init or update check slower than this was held up

drill = Drill("slow-spotify", 4 * 45 + 60)
answering = threading.Event()  # set at the end: the stand-in stops waiting


class Slow(http.server.BaseHTTPRequestHandler):
    """Every call answered after 30 s, with a grant that would link, had the server waited."""

    def answer(self):
        answering.wait(30)
        body = json.dumps({"access_token": "access-slow", "refresh_token": "refresh-slow",
                           "expires_in": 3600, "email": "listener@example.com"}).encode()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the server gave up first

    do_GET = do_POST = answer

    def log_message(self, *_):
        pass


slow = http.server.ThreadingHTTPServer(("127.0.0.1", free_port()), Slow)
slow.daemon_threads = True
threading.Thread(target=slow.serve_forever, daemon=True).start()
drill.hooks.append(slow.server_close)
drill.hooks.append(answering.set)
dead_port = free_port()  # nothing listens there

servers = {
    "slow": Server(drill, "slow", "accounts.db", f"http://127.0.0.1:{slow.server_port}").start(),
    "dead": Server(drill, "dead", "accounts.db", f"http://127.0.0.1:{dead_port}").start(),
}


def probe(server, stop, latencies, states):
    """Init of a registered install and an update check, one after the other, until stopped."""
    install = drill.new_hash()
    server.register(install)
    while not stop.is_set():
        answer = server.init(install)
        states.append(init_state(answer))
        latencies.append(answer.seconds)
        answer = server.update_check()
        states.append(answer.status)
        latencies.append(answer.seconds)
        time.sleep(0.05)


def logins(name, count):
    """count logins at once while the probe runs: the answers and the probe's latencies."""
    server = servers[name]
    installs = [drill.new_hash() for _ in range(count)]
    for install in installs:
        server.register(install)
    stop, latencies, states, answers = threading.Event(), [], [], []
    prober = threading.Thread(target=probe, args=(server, stop, latencies, states), daemon=True)
    prober.start()
    time.sleep(0.5)

    def login(install):
        # Confirmed on the service's page as the person would, then what the browser brings back
        # from the authorize page; the code is never checked here.
        answers.append(server.login(None, install, code="drill-code"))

    threads = [threading.Thread(target=login, args=(h,), daemon=True) for h in installs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=call_limit * 3)
    time.sleep(0.3)
    stop.set()
    prober.join(timeout=30)
    pages = [a.status == 502 and b"Spotify could not be reached" in a.body for a in answers]
    drill.check(len(answers) == count and all(pages),
                f"{name}: logins answered {[a.status for a in answers]}, not the 502 page")
    drill.check(set(states) <= {"unlinked", 200}, f"{name}: probe answers {set(states)}")
    longest_login = max((a.seconds for a in answers), default=0)
    return longest_login, max(latencies, default=0), len(latencies)

one_slow = logins("slow", 1)
many_slow = logins("slow", concurrent)
one_dead = logins("dead", 1)
drill.check(one_slow[0] <= call_limit + 1, f"a slow login took {one_slow[0]:.1f} s")
drill.check(one_dead[0] <= 1, f"a login with the service dead took {one_dead[0]:.2f} s")
drill.check(one_slow[1] < held_up, f"one slow login held init up for {one_slow[1]:.2f} s")
drill.check(many_slow[1] < held_up,
            f"{concurrent} slow logins held init and update checks up for {many_slow[1]:.2f} s")
for name, server in servers.items():
    ended = server.stop()
    drill.check(ended == 0, f"{name}: the server ended with {ended} on SIGTERM")
drill.finish(
    f"login answer: slow service {one_slow[0]:.2f} s, dead service {one_dead[0] * 1000:.0f} ms; "
    f"longest init/update latency during 1 slow login {one_slow[1] * 1000:.0f} ms "
    f"({one_slow[2]} probes), during {concurrent} slow logins at once "
    f"{many_slow[1] * 1000:.0f} ms (logins answered within {many_slow[0]:.2f} s), during "
    f"1 dead-service login {one_dead[1] * 1000:.0f} ms")
