"""Every page service through the real WebKit bridge, driven from a test page."""
import json
import os
import stat
import subprocess
import sys
import time
import wave
import unittest

from harness import (HostTestCase, PageDriver, StandIn, Witness, browser_env, wait_for,
                     wait_no_instance, window_info, work_area, x_windows)
from player import FakePlayer

TEST_HOST = os.environ["LUMABAR_E2E_TEST_HOST"]
FAKE_PLAYER = os.environ["LUMABAR_E2E_FAKE_PLAYER"]
AUTOSTART_MARKER = os.environ["LUMABAR_AUTOSTART_MARKER"]
SCOPE_REFUSAL = "path not allowed on the configured scope: "
# What get-track admits: the page's now-playing and artwork reads, whole.
TRACK_SCRIPTS = ('\\A\\Qtell application "Spotify" to {\\E(?:\\Qartist of current track & ";", '
                 'artwork url of current track & ";", id of current track & ";", repeating & '
                 '";", shuffling & ";", player state & ";", name of current track\\E|\\Qartwork '
                 'url of current track\\E)\\}\\z')

# The page's now-playing read.
TRACK_SCRIPT = ('tell application "Spotify" to {artist of current track & ";", artwork url of '
                'current track & ";", id of current track & ";", repeating & ";", shuffling & '
                '";", player state & ";", name of current track}')


class HostServicesTest(HostTestCase):
    def setUp(self):
        super().setUp()
        self.install_hash()
        env, self.opened = browser_env(self.home)
        self.host = self.start(TEST_HOST, env=env)
        self.page = PageDriver(self.data_folder())
        # Every window's page is up once it answers a step.
        for label in ("mini", "main", "settings"):
            self.assertEqual(self.page.value(label, "window.label"), label)

    def window(self, title):
        return x_windows(self.host.pid)[title][0]

    def test_app_info_and_malformed_requests(self):
        self.assertEqual(self.page.value("mini", "app.name"), "Lumabar")
        self.assertEqual(self.page.value("mini", "app.version"), "0.1.3")
        for text, error in [("not json", "malformed request: not JSON"),
                            ('{"args":{}}', "malformed request: expected {cmd, args}"),
                            ('{"cmd":"fs.remove","args":{}}', "unknown command: fs.remove"),
                            ('{"cmd":"window.setIgnoreCursorEvents","args":{"ignore":"yes"}}',
                             "window.setIgnoreCursorEvents: argument ignore must be a boolean"),
                            ("x" * ((1 << 20) + 1), "request too large")]:
            with self.subTest(text=text[:40]):
                answer = self.page.step("mini", "raw", text=text)
                self.assertEqual(answer, {"seq": answer["seq"], "ok": False, "error": error})

    def test_events_reach_every_listening_window_and_are_not_replayed(self):
        for label in ("mini", "main", "settings"):
            self.page.value(label, "event.listen", {"event": "ping"})
        self.page.value("mini", "event.emit", {"event": "ping", "payload": {"n": 1}})
        expected = {"kind": "event", "event": "ping", "payload": {"n": 1}}
        for label in ("mini", "main", "settings"):
            self.assertEqual(self.page.pushes(label), [expected], label)

        self.page.value("main", "event.unlisten", {"event": "ping"})
        self.page.value("settings", "event.emit", {"event": "ping", "payload": {"n": 2}})
        self.assertEqual(self.page.pushes("main"), [])
        self.assertEqual(len(self.page.pushes("mini")), 1)
        # A listener that comes late hears only what is sent afterwards.
        self.page.value("main", "event.listen", {"event": "ping"})
        self.assertEqual(self.page.pushes("main"), [])

    def test_files_are_replaced_whole_and_kept_private(self):
        folder = self.data_folder()
        with open(os.path.join(folder, "app.conf"), "w") as f:
            f.write("x" * 4096)
        os.chmod(os.path.join(folder, "app.conf"), 0o644)
        record = '{"token":"t","token_time":1}'
        self.assertIsNone(self.page.value("settings", "fs.writeTextFile",
                                          {"path": "app.conf", "contents": record}))
        self.assertEqual(self.page.value("main", "fs.readTextFile", {"path": "app.conf"}), record)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, "app.conf")).st_mode), 0o600)
        leftovers = [n for n in os.listdir(folder) if n.startswith(".app.conf")]
        self.assertEqual(leftovers, [])

        before = sorted(os.listdir(folder))
        for path in ("../escape.txt", "sub/x.conf", ".hidden", "/etc/hostname"):
            with self.subTest(path=path):
                answer = self.page.invoke("settings", "fs.writeTextFile",
                                          {"path": path, "contents": "no"})
                self.assertFalse(answer["ok"])
                self.assertEqual(answer["error"], SCOPE_REFUSAL + folder + "/" + path)
                read = self.page.invoke("settings", "fs.readTextFile", {"path": path})
                self.assertEqual(read["error"], SCOPE_REFUSAL + folder + "/" + path)
        self.assertEqual(sorted(n for n in os.listdir(folder) if not n.startswith(("step-", "done-", ".step-"))),
                         sorted(n for n in before if not n.startswith(("step-", "done-", ".step-"))))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local", "share", "escape.txt")))

    def test_the_page_reaches_only_its_services_and_runs_only_its_own_scripts(self):
        account = StandIn(int(os.environ["LUMABAR_E2E_ACCOUNT_PORT"]))
        self.addCleanup(account.close)
        account.route("GET", "/init", 200, b"{}", {"Access-Control-Allow-Origin": "*"})
        elsewhere = StandIn()
        self.addCleanup(elsewhere.close)
        elsewhere.route("GET", "/steal", 200, b"{}")

        # The account service answers; the same request to another port is stopped in the page.
        answer = self.page.step("mini", "fetchStatus",
                                url=f"http://127.0.0.1:{account.port}/init?hash=ABC123")
        self.assertEqual((answer["ok"], answer.get("value")), (True, 200))
        self.assertEqual(len(account.seen("GET", "/init")), 1)
        answer = self.page.step("mini", "fetchStatus",
                                url=f"http://127.0.0.1:{elsewhere.port}/steal")
        self.assertFalse(answer["ok"])
        self.assertEqual(self.page.step("mini", "inlineScript")["value"], False)

        violations = self.page.step("mini", "violations")["value"]
        self.assertIn({"directive": "connect-src",
                       "blocked": f"http://127.0.0.1:{elsewhere.port}/steal"}, violations)
        self.assertIn("script-src-elem", [v["directive"] for v in violations])
        self.assertEqual(elsewhere.seen(), [])

    def test_refused_commands_run_nothing(self):
        cases = [
            ({"id": 1, "name": "echo", "args": ["hi"], "sidecar": False},
             "Scoped command echo not found"),
            ({"id": 2, "name": "get-track", "args": ["-e"], "sidecar": False},
             "Scoped command argument at position 1 must match regex validation " + TRACK_SCRIPTS
             + " but it was not found"),
            ({"id": 3, "name": "get-track", "args": ["-e", "  "], "sidecar": False},
             "Scoped command argument at position 1 was found, but failed regex validation "
             + TRACK_SCRIPTS),
            ({"id": 6, "name": "get-track",
              "args": ["-e", 'tell application "Spotify" to open location "https://example.com/"'],
              "sidecar": False},
             "Scoped command argument at position 1 was found, but failed regex validation "
             + TRACK_SCRIPTS),
            ({"id": 4, "name": "play", "args": "-e", "sidecar": False},
             "Scoped command play received arguments in an unexpected format"),
            ({"id": 5, "name": "play", "args": ["-e", "x"], "sidecar": True},
             "The scoped command was called with the improper sidecar flag set"),
        ]
        for args, error in cases:
            with self.subTest(error=error):
                answer = self.page.invoke("main", "command.spawn", args)
                self.assertEqual((answer["ok"], answer.get("error")), (False, error))
        # A command the page may run, after them: every push up to its end is its own.
        pushes = self.pushes_until_end("main", 7, "get-track", ["-e", TRACK_SCRIPT])
        self.assertEqual({p.get("id") for p in pushes}, {7})

    def pushes_until_end(self, label, command_id, name, args):
        """Runs a scoped command from a page; gives every push to that page up to and including
        the command's end."""
        answer = self.page.invoke(label, "command.spawn",
                                  {"id": command_id, "name": name, "args": args, "sidecar": False})
        self.assertTrue(answer["ok"], answer)
        got = []

        def ended():
            got.extend(self.page.pushes(label))
            return any(p.get("id") == command_id and p["type"] in ("close", "error") for p in got)
        wait_for(ended, what=f"command {command_id} to end")
        return got

    def spawn(self, label, command_id, name, args):
        """Runs a scoped command from a page; gives its pushes up to and including the end."""
        return [(p["type"], p["data"])
                for p in self.pushes_until_end(label, command_id, name, args)
                if p.get("id") == command_id]

    def test_command_lines_come_before_the_exit_code(self):
        tone = os.path.join(self.home, "tone.wav")
        with wave.open(tone, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"\0\0" * 8000 * 5)
        plugin = next(line for line in subprocess.run(["dpkg", "-L", "mpv-mpris"], capture_output=True,
                                                      text=True).stdout.splitlines()
                      if line.endswith("/mpris.so") and os.path.isfile(line))
        player = subprocess.Popen(["mpv", "--no-config", "--idle=no", "--vo=null", "--ao=null",
                                   "--loop-file=inf", f"--script={plugin}", tone],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (player.kill(), player.wait()))

        # Spotify is not running: the page's scripts end in an error line, then the exit code.
        timestamp = ('tell application "Spotify" to set currentSeconds to (player position as '
                     'integer) & "," & ((duration of current track) / 1000 as integer)')
        lines = self.spawn("main", 101, "get-timestamp", ["-e", timestamp])
        self.assertEqual(lines[-1], ("close", {"code": 1, "signal": None}))
        self.assertEqual([t for t, _ in lines], ["stderr", "close"])
        self.assertRegex(lines[0][1],
                         r"^\d+:\d+: execution error: Spotify got an error: .*\(-600\)$")

        # Followed instead of Spotify, mpv answers the page's now-playing read.
        self.page.value("settings", "prefs.set", {"key": "player", "value": "playing"})
        script = TRACK_SCRIPT
        wait_for(lambda: self.spawn("main", 10 + len(self.page.pushes("main")), "get-track",
                                    ["-e", script])[0][0] == "stdout", what="mpv followed")
        lines = self.spawn("main", 100, "get-track", ["-e", script])
        self.assertEqual([t for t, _ in lines], ["stdout", "close"])
        self.assertRegex(lines[0][1], r";, playing, ;, tone\.wav$")
        self.assertEqual(lines[1][1], {"code": 0, "signal": None})

    def test_open_launches_the_installed_application(self):
        marker = os.path.join(self.home, "launched")
        apps = os.path.join(self.home, ".local", "share", "applications")
        entry = os.path.join(apps, "spotify.desktop")
        with open(entry, "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Spotify\nExec=touch {marker}\n")
        self.assertEqual(self.spawn("settings", 7, "open-spotify", ["-a", "Spotify"]),
                         [("close", {"code": 0, "signal": None})])
        wait_for(lambda: os.path.exists(marker), what="the application to start")
        # Only Spotify is opened; without it installed, the runner says so.
        refused = self.page.invoke("settings", "command.spawn",
                                   {"id": 8, "name": "open-spotify", "args": ["-a", "Marker"],
                                    "sidecar": False})
        self.assertFalse(refused["ok"])
        self.assertIn("failed regex validation", refused["error"])
        os.remove(entry)
        ids = iter(range(9, 1000))
        lines = wait_for(lambda: (lambda got: got if got[0][0] == "stderr" else None)(
            self.spawn("settings", next(ids), "open-spotify", ["-a", "Spotify"])),
            what="the removed application to be gone")
        self.assertEqual([t for t, _ in lines], ["stderr", "close"])
        self.assertEqual(lines[1][1]["code"], 1)

    def test_the_player_record_is_pushed_on_change_and_only_then(self):
        if os.path.exists(AUTOSTART_MARKER):
            os.remove(AUTOSTART_MARKER)
        song = lambda title, n: {"id": f"/com/spotify/track/{n}", "title": title, "artists": ["A"],
                                 "art_url": f"https://open.spotify.com/image/{n}", "length_us": 200_000_000}
        player = FakePlayer(FAKE_PLAYER)
        self.addCleanup(player.stop)
        player.set(track=song("First", 1), status="Playing", position_us=42_000_000)
        # The watch has seen the player once the record names its track.
        record = wait_for(lambda: (lambda r: r if r["track"] else None)(
            self.page.value("mini", "player.watch")), what="the first record")
        self.assertEqual(record["track"]["name"], " First")
        self.assertEqual(record["artwork"], "https://i.scdn.co/image/1")
        self.assertEqual((record["position"], record["duration"], record["rate"]), (42, 200, 1))
        self.page.value("main", "player.watch")
        pushed = lambda label: [m["record"] for m in self.page.pushes(label) if m["kind"] == "player"]
        pushed("mini"), pushed("main")

        # Nothing changes for 3 s: nothing is pushed. Then a new track paused in one change: one
        # push to each watching page, none to the other. Whatever was pushed in between comes
        # first.
        time.sleep(3)
        player.set(track=song("Second", 2), status="Paused", position_us=0)
        [second] = wait_for(lambda: pushed("mini"), what="the new track")
        self.assertEqual((second["track"]["name"], second["rate"], second["position"]), (" Second", 0, 0))
        self.assertEqual(len(wait_for(lambda: pushed("main"), what="the push to main")), 1)
        self.assertEqual(self.page.pushes("settings"), [])

        player.set(position_us=90_000_000)  # a seek
        [seeked] = wait_for(lambda: pushed("mini"), what="the seek")
        self.assertEqual(seeked["position"], 90)

        # The player quits and comes back; it is never started in between.
        player.process.stdin.write("quit\n")
        player.process.stdin.flush()
        [gone] = wait_for(lambda: pushed("mini"), what="the player to go")
        self.assertEqual((gone["track"], gone["artwork"], gone["position"]), (None, None, None))
        player.process.stdin.write("return\n")
        player.process.stdin.flush()
        [back] = wait_for(lambda: pushed("mini"), what="the player to come back")
        self.assertEqual(back["track"]["name"], " Second")
        # Had the watch asked the bus to start a player when it went, it would have started by
        # the time the watch has seen it come back.
        self.assertFalse(os.path.exists(AUTOSTART_MARKER), "a player was started")

    def test_shortcut_press_reaches_the_registering_page(self):
        accel = "CommandOrControl+Shift+Space"
        self.assertFalse(self.page.value("mini", "shortcut.isRegistered", {"accelerator": accel}))
        self.page.value("mini", "shortcut.register", {"accelerator": accel})
        self.assertTrue(self.page.value("main", "shortcut.isRegistered", {"accelerator": accel}))
        subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        pushes = wait_for(lambda: self.page.pushes("mini"), what="the shortcut press")
        self.assertEqual(pushes, [{"kind": "shortcut", "accelerator": accel}])
        self.assertEqual(self.page.pushes("main"), [])

        self.page.value("mini", "shortcut.unregisterAll")
        self.assertFalse(self.page.value("mini", "shortcut.isRegistered", {"accelerator": accel}))
        subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        # Registered again, the next press is pushed: the one before it, had it been taken, would
        # have been pushed first.
        self.page.value("mini", "shortcut.register", {"accelerator": accel})
        subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        pushes = wait_for(lambda: self.page.pushes("mini"), what="the press after registering")
        self.assertEqual(pushes, [{"kind": "shortcut", "accelerator": accel}])

    def test_positions_follow_the_work_area(self):
        area_x, area_y, area_w, area_h = work_area()
        self.page.value("mini", "positioner.moveWindow", {"position": "TopRight"})
        mini = wait_for(lambda: (lambda i: i if i["x"] + i["width"] == area_x + area_w else None)(
            window_info(self.window("mini"))), what="the bubble at the top right")
        self.assertEqual(mini["y"], area_y)

        self.page.value("settings", "window.show")
        self.page.value("settings", "positioner.moveWindow", {"position": "Center"})
        settings = wait_for(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(
            window_info(self.window("Settings"))), what="the settings window")
        self.assertAlmostEqual(settings["x"] + settings["width"] / 2, area_x + area_w / 2, delta=1)
        self.assertAlmostEqual(settings["y"] + settings["height"] / 2, area_y + area_h / 2, delta=1)
        self.page.value("settings", "window.hide")
        wait_for(lambda: window_info(self.window("Settings"))["map_state"] == "IsUnMapped",
                 what="the settings window to hide")
        answer = self.page.invoke("settings", "positioner.moveWindow", {"position": "Elsewhere"})
        self.assertEqual(answer["error"], "unknown position: Elsewhere")

    def test_clicks_pass_through_only_while_asked(self):
        mini = window_info(self.window("mini"))
        centre = (mini["x"] + mini["width"] // 2, mini["y"] + mini["height"] // 2)

        clicks = lambda: self.page.step("mini", "clicks")["value"]

        def click():
            subprocess.run(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"],
                           check=True)

        # A window under the bubble's window takes what passes through it (its frame's title
        # bar, about 20 px, above it).
        below = Witness(f"100x100+{centre[0] - 50}+{centre[1] - 60}", name="below")
        self.addCleanup(below.close)
        click()
        wait_for(lambda: clicks() == 1, what="the first click")
        self.page.value("mini", "window.setIgnoreCursorEvents", {"ignore": True})
        click()
        wait_for(lambda: below.presses, what="the click to pass through")
        self.assertEqual(clicks(), 1)
        self.page.value("mini", "window.setIgnoreCursorEvents", {"ignore": False})
        click()
        wait_for(lambda: clicks() == 2, what="the click once taken again")
        self.assertEqual(len(below.presses), 1)

    def click_link(self, url):
        self.page.step("mini", "showLink", url=url)
        mini = window_info(self.window("mini"))
        subprocess.run(["xdotool", "mousemove", str(mini["x"] + 20), str(mini["y"] + 20),
                        "click", "1"], check=True)

    def test_links_open_in_the_browser_and_navigation_stays_home(self):
        self.click_link("https://example.org/login?x=1")
        opened = wait_for(lambda: os.path.exists(self.opened) and open(self.opened).read(),
                          what="the browser to be asked")
        self.assertEqual(opened.splitlines(), ["https://example.org/login?x=1"])
        for refused in ("file:///etc/hostname", "http://-bad.example/", "ftp://example.org/x"):
            self.click_link(refused)
        self.page.step("settings", "navigate", url="https://example.org/")
        # A link after them opens: those before it, had they opened, would have come first.
        self.click_link("https://example.org/after")
        wait_for(lambda: len(open(self.opened).read().splitlines()) >= 2,
                 what="the browser to be asked again")
        self.assertEqual(open(self.opened).read().splitlines(),
                         ["https://example.org/login?x=1", "https://example.org/after"])
        self.assertEqual(self.page.step("settings", "location")["value"],
                         "lumabar://localhost/index.html")

    def order_without_answer(self, label, cmd, args=None):
        # Written by hand: the page cannot answer a step that ends the process.
        step_path = os.path.join(self.data_folder(), f"step-{label}.json")
        with open(step_path + ".tmp", "w") as f:
            json.dump({"seq": 999, "action": "invoke", "args": {"cmd": cmd, "args": args}}, f)
        os.replace(step_path + ".tmp", step_path)

    def test_exit_with_a_code(self):
        self.order_without_answer("main", "process.exit", {"code": 3})
        self.assertEqual(self.host.wait(), 3)

    def test_relaunch_starts_a_new_instance(self):
        old_pid = self.host.pid
        self.order_without_answer("settings", "process.relaunch")
        self.assertEqual(self.host.wait(), 0)

        def new_bubble():
            out = subprocess.run(["xdotool", "search", "--name", "^mini$"], capture_output=True,
                                 text=True).stdout.split()
            pids = {subprocess.run(["xdotool", "getwindowpid", w], capture_output=True,
                                   text=True).stdout.strip() for w in out}
            pids.discard(str(old_pid))
            pids.discard("")
            return pids
        pids = wait_for(new_bubble, what="the relaunched instance")
        for pid in pids:
            os.kill(int(pid), 9)
        wait_no_instance()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
