"""The settings window of the real program: panel, tabs, login, update page, window controls."""
import json
import os
import signal
import re
import subprocess
import sys
import shutil
import tempfile
import threading
import unittest

from harness import (APP_ORIGIN, UPDATE_CHECK_PATH, Host, StandIn, browser_env, bus_call,
                     host_faults, wait_for, work_area, x_windows)
from settings_window import (BADGE_GREEN, BADGE_RED, BAR_BOTTOM, BETWEEN_DOTS_X, DOT_X, DOT_Y,
                             DOTS, GREY10, GREY12, LOGIN_GREEN, PANEL_BOTTOM, PANEL_TOP,
                             SIDE_BAR, SettingsWindowDriver, exactly, runs)

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]
ACCOUNT_PORT = int(os.environ["LUMABAR_E2E_ACCOUNT_PORT"])
RELEASE_PORT = int(os.environ["LUMABAR_E2E_RELEASE_PORT"])
UPDATE_PORT = int(os.environ["LUMABAR_E2E_UPDATE_PORT"])
SERVER = os.environ["LUMABAR_E2E_SERVER"]
RELEASE_PATH = (f"/repos/{os.environ['LUMABAR_E2E_RELEASE_OWNER']}/"
                f"{os.environ['LUMABAR_E2E_RELEASE_REPO']}/releases/latest")
# The account service's own page, where the person confirms what is linked.
AUTHORIZE_URL = (f"http://127.0.0.1:{ACCOUNT_PORT}/link"
                 f"?client_id={os.environ['LUMABAR_E2E_SPOTIFY_CLIENT_ID']}")
CORS = {"Access-Control-Allow-Origin": APP_ORIGIN}


def end(pid):
    """Ends a process the program started in its own place, if it is still there."""
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


class SettingsWindowTest(SettingsWindowDriver, unittest.TestCase):
    """One program walks through the window; the steps run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="lumabar-e2e-")
        folder = os.path.join(cls.home, ".local", "share", "com.lumabar")
        os.makedirs(folder)
        with open(os.path.join(folder, "hash.conf"), "w") as f:
            f.write("ABC123")
        cls.app_conf = os.path.join(folder, "app.conf")
        cls.account = StandIn(ACCOUNT_PORT)
        cls.account.route("GET", "/init", 200, {"email": "a@b.example"}, CORS)
        cls.release = StandIn(RELEASE_PORT)
        cls.release.route("GET", RELEASE_PATH, 200, {"tag_name": "0.1.3", "name": "x"}, CORS)
        cls.updates = StandIn(UPDATE_PORT)  # the host's updater: nothing newer
        cls.updates.route("GET", UPDATE_CHECK_PATH, 204)
        cls.env, cls.opened = browser_env(cls.home)
        cls.hosts = []
        cls.tray = {}
        cls.host = cls.start()
        cls.settings = wait_for(lambda: x_windows(cls.host.pid).get("Settings"),
                                what="the settings window")[0]

    @classmethod
    def tearDownClass(cls):
        for host in cls.hosts:
            host.stop()
        cls.account.close()
        cls.release.close()
        cls.updates.close()
        reports = [line for host in cls.hosts for line in host_faults(host)]
        shutil.rmtree(cls.home, True)
        if reports:
            raise AssertionError("\n".join(reports))

    @classmethod
    def start(cls):
        host = Host(EXECUTABLE, cls.home, cls.env)
        cls.hosts.append(host)
        return host

    # --- the walk --------------------------------------------------------------------------

    def test_1_tray_shows_the_rounded_panel_centred_on_a_see_through_window(self):
        self.assertEqual(self.info()["map_state"], "IsUnMapped")
        shown = self.tray_settings()
        area_x, area_y, area_w, area_h = work_area()
        self.assertEqual((shown["width"], shown["height"]), (680, 480))
        self.assertAlmostEqual(shown["x"] + shown["width"] / 2, area_x + area_w / 2, delta=2)
        self.assertAlmostEqual(shown["y"] + shown["height"] / 2, area_y + area_h / 2, delta=2)

        shot, at = self.grab("panel")
        x, y, w = at["x"], at["y"], at["width"]
        desktop = shot.pixel(x - 20, y + 200)
        self.assertNotEqual(desktop, GREY12)
        expected = {
            "above the panel": ((x + w // 2, y + 5), desktop),
            "top left corner": ((x, y + PANEL_TOP), desktop),
            "top right corner": ((x + w - 1, y + PANEL_TOP), desktop),
            "bottom left corner": ((x, y + PANEL_BOTTOM - 1), desktop),
            "below the panel": ((x + w // 2, y + PANEL_BOTTOM + 5), desktop),
            "just inside the top left rounding": ((x + 4, y + PANEL_TOP + 4), GREY12),
            "the panel's top edge": ((x + w // 2, y + PANEL_TOP), GREY12),
            "the panel's last row": ((x + w // 2, y + PANEL_BOTTOM - 1), GREY12),
            "the top bar's border": ((x + w // 2, y + BAR_BOTTOM - 1), GREY10),
            "the side bar's border": ((x + SIDE_BAR, y + 300), GREY10),
            "the page area": ((x + w // 2, y + 300), GREY12),
        }
        for colour, dx in DOTS.items():
            expected[f"the {colour} dot"] = ((x + DOT_X[colour], y + DOT_Y), DOTS[colour])
        for place, (point, colour) in expected.items():
            with self.subTest(place):
                self.assertEqual(shot.pixel(*point), colour)
        self.assert_selected("Login")

    def test_2_login_link_opens_the_login_page_in_the_browser(self):
        shot, at = self.grab("login")
        link = shot.bounds(*self.page_area(at), exactly(LOGIN_GREEN))
        self.assertIsNotNone(link, "no login link")
        # 200 px and 0.5 rem of padding either side; 0.75 rem above and below a 24 px line.
        self.assertAlmostEqual(link[2] - link[0] + 1, 216, delta=2)
        self.assertAlmostEqual(link[3] - link[1] + 1, 48, delta=2)
        self.click((link[0] + link[2]) // 2 - at["x"], (link[1] + link[3]) // 2 - at["y"])
        def opened():
            if os.path.exists(self.opened):
                with open(self.opened) as f:
                    return f.read()
        opened = wait_for(opened, what="the browser to be asked")
        self.assertEqual(opened.splitlines(), [AUTHORIZE_URL + "&state=ABC123"])

    def test_3_refresh_shows_a_login_made_since(self):
        self.assertEqual(len(self.account.seen("GET", "/init")), 1)
        self.account.route("GET", "/init", 200, {"access_token": "tok-2", "email": "a@b.example",
                                                 "token_time": 1700000000000}, CORS)
        refresh, _, _ = self.system_buttons()
        self.click(*refresh)
        wait_for(lambda: len(self.account.seen("GET", "/init")) == 2, what="the account asked again")
        wait_for(lambda: os.path.getsize(self.app_conf), what="the token stored")
        self.assert_selected("Login")
        self.grab("logged-in",
                  lambda shot, at: shot.count(*self.page_area(at), exactly(LOGIN_GREEN)) == 0,
                  "the login link to go")
        self.assertIsNone(self.host.process.poll())

    def test_4_update_page_compares_the_tag_as_text_and_asks_the_updater(self):
        def badge(colour):
            return lambda shot, at: shot.bounds(*self.page_area(at), exactly(colour))

        # The release's answer held back: the version alone differs from no tag, so the badge
        # is red until the tag comes, and green once it has.
        answer = threading.Event()
        self.addCleanup(answer.set)

        def held(handler):
            answer.wait(20)
            body = json.dumps({"tag_name": "0.1.3", "name": "x"}).encode()
            handler.send_response(200)
            for key, value in {**CORS, "Content-Type": "application/json",
                               "Content-Length": str(len(body))}.items():
                handler.send_header(key, value)
            handler.end_headers()
            handler.wfile.write(body)
        self.release.route("GET", RELEASE_PATH, 200, held)
        self.select("Update")
        self.grab("update-version", badge(BADGE_RED), "a red badge while the tag is unknown")
        answer.set()
        shot, at = self.grab("update-latest", badge(BADGE_GREEN), "a green badge")
        area = self.page_area(at)
        green = badge(BADGE_GREEN)(shot, at)
        self.assertEqual(shot.count(*area, exactly(BADGE_RED)), 0)
        # Disabled at half opacity: no stretch of the button's full colour.
        self.assertFalse(any(runs(shot, GREY10, y, area[0], area[2], 20)
                             for y in range(area[1], area[3])))

        self.release.route("GET", RELEASE_PATH, 200, {"tag_name": "v0.1.3"}, CORS)
        self.select("Login")
        self.select("Update")
        wait_for(lambda: len(self.release.seen("GET", RELEASE_PATH)) == 2,
                 what="the release request again")
        shot, at = self.grab("update-behind", badge(BADGE_RED), "a red badge")
        area = self.page_area(at)
        self.assertEqual(shot.count(*area, exactly(BADGE_GREEN)), 0)
        # The same "Version 0.1.3" stands before both badges: the green one had the version too.
        self.assertEqual(badge(BADGE_RED)(shot, at)[0], green[0])
        button = shot.bounds(area[0], area[1] + 40, area[2], area[3], exactly(GREY10))
        self.assertIsNotNone(button, "no enabled button")
        # The updater checked once by itself at start; the button asks it once more.
        checks = len(self.updates.seen("GET", UPDATE_CHECK_PATH))
        self.assertGreaterEqual(checks, 1)
        self.click((button[0] + button[2]) // 2 - at["x"], (button[1] + button[3]) // 2 - at["y"])
        wait_for(lambda: len(self.updates.seen("GET", UPDATE_CHECK_PATH)) == checks + 1,
                 what="the check request to reach the update service")
        self.assertEqual([l for l in self.host.stderr_lines() if "Update" in l], [])
        for request in self.release.seen("GET", RELEASE_PATH):
            self.assertNotIn("Authorization", request["headers"])

    def test_4b_update_page_against_the_service_that_publishes_the_releases(self):
        def badge(colour):
            return lambda shot, at: shot.bounds(*self.page_area(at), exactly(colour))

        # lumabar-server in the stand-in's place, publishing this version.
        state = tempfile.mkdtemp(prefix="lumabar-server-e2e-", dir=self.home)
        os.makedirs(os.path.join(state, "releases"))
        with open(os.path.join(state, "releases", "linux.json"), "w") as f:
            json.dump({"version": "0.1.3", "platforms": {}}, f)
        with open(os.path.join(state, "config.json"), "w") as f:
            json.dump({"listen": f"127.0.0.1:{RELEASE_PORT}", "page_origin": APP_ORIGIN,
                       "release_owner": os.environ["LUMABAR_E2E_RELEASE_OWNER"],
                       "release_repo": os.environ["LUMABAR_E2E_RELEASE_REPO"]}, f)
        self.release.close()
        log = open(os.path.join(state, "server.log"), "wb")
        server = subprocess.Popen([SERVER, "--config", os.path.join(state, "config.json")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)

        def stop():
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=20)
            log.close()
            type(self).release = StandIn(RELEASE_PORT)
        self.addCleanup(stop)
        wait_for(lambda: b"listening on" in open(log.name, "rb").read(), what="the server")

        self.select("Login")
        self.select("Update")
        shot, at = self.grab("update-served", badge(BADGE_GREEN), "a green badge")
        self.assertEqual(shot.count(*self.page_area(at), exactly(BADGE_RED)), 0)

    def test_5_top_bar_drags_dots_hide_and_centre(self):
        start = self.info()
        # Drags that start on the dots or between them move nothing, and a click on the bar is
        # no drag: the window must not follow the pointer afterwards. Then a drag on the bar
        # moves the window by just its own way: none of those before it moved it.
        for place in ((BETWEEN_DOTS_X, DOT_Y), (DOT_X["green"], DOT_Y)):
            self.drag(place, (120, 70))
        self.click(400, DOT_Y)
        self.drag((400, DOT_Y), (90, 40))
        moved = wait_for(lambda: (lambda i: i if i != start else None)(self.info()),
                         what="the window to move")
        self.assertEqual((moved["x"] - start["x"], moved["y"] - start["y"]), (90, 40))

        # The green dot does nothing; the red one after it hides the window, and the tray shows
        # it again where it was.
        self.click(DOT_X["green"], DOT_Y)
        self.click(DOT_X["red"], DOT_Y)
        wait_for(lambda: self.info()["map_state"] == "IsUnMapped", what="the window to hide")
        self.assertEqual(self.tray_settings(), moved)

        self.click(DOT_X["yellow"], DOT_Y)
        centred = wait_for(lambda: (lambda i: i if i["x"] == start["x"] else None)(self.info()),
                           what="the window to centre")
        self.assertEqual(centred, start)
        self.assert_selected("Update")  # hiding and showing keep the page

    def test_6_quit_ends_the_program_with_status_0(self):
        _, _, quit_app = self.system_buttons()
        self.click(*quit_app)
        self.assertEqual(self.host.wait(), 0)

    def test_7_relaunch_leaves_one_new_instance(self):
        old = self.start()
        type(self).host = old
        type(self).settings = wait_for(lambda: x_windows(old.pid).get("Settings"),
                                       what="the settings window")[0]
        self.tray_settings()
        _, relaunch, _ = self.system_buttons()
        self.click(*relaunch)
        self.assertEqual(old.wait(), 0)

        started = {host.pid for host in self.hosts}

        def instances():
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    exe = os.readlink(f"/proc/{pid}/exe")
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        environ = f.read().split(b"\0")
                except OSError:
                    continue
                if exe == EXECUTABLE and f"HOME={self.home}".encode() in environ:
                    found.append(int(pid))
            # Only instances the relaunch made count, not any this test started itself.
            return [pid for pid in found if pid not in started]
        new = wait_for(lambda: (lambda p: p if p and x_windows(p[0]).get("mini") else None)(
            instances()), what="the relaunched instance")
        # It holds the one-instance name: any other start from the relaunch has met it by now.
        held = lambda: re.search(r"uint32 (\d+)",
                                 bus_call("GetConnectionUnixProcessID", "com.lumabar"))
        owner = int(wait_for(held, what="the instance name held").group(1))
        now = instances()
        for pid in set(new + now):
            self.addCleanup(end, pid)
        self.assertEqual(now, new)
        self.assertEqual(new, [owner])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
