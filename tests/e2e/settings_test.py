"""The settings window of the real program: panel, tabs, login, update page, window controls."""
import os
import subprocess
import sys
import tempfile
import shutil
import time
import unittest

from harness import (APP_ORIGIN, Host, StandIn, browser_env, bus_name_of, click_tray_item,
                     tray_menu_items, wait_for, window_info, work_area, x_windows)
from screen import Shot

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]
ACCOUNT_PORT = int(os.environ["LUMABAR_E2E_ACCOUNT_PORT"])
RELEASE_PORT = int(os.environ["LUMABAR_E2E_RELEASE_PORT"])
RELEASE_PATH = (f"/repos/{os.environ['LUMABAR_E2E_RELEASE_OWNER']}/"
                f"{os.environ['LUMABAR_E2E_RELEASE_REPO']}/releases/latest")
AUTHORIZE_URL = (
    f"https://{os.environ['LUMABAR_E2E_SPOTIFY_ACCOUNTS_HOST']}/authorize"
    f"?client_id={os.environ['LUMABAR_E2E_SPOTIFY_CLIENT_ID']}&response_type=code"
    "&scope=user-read-email%20user-read-currently-playing%20user-library-read"
    "%20user-read-playback-state%20user-modify-playback-state%20playlist-read-private"
    f"&redirect_uri=http://127.0.0.1:{ACCOUNT_PORT}/login")
CORS = {"Access-Control-Allow-Origin": APP_ORIGIN}

GREY12, GREY10 = (0x17, 0x17, 0x17), (0x33, 0x33, 0x33)
LOGIN_GREEN = (0x1E, 0xD7, 0x61)
BADGE_GREEN, BADGE_RED = (74, 222, 128), (248, 113, 113)
DOTS = {"red": (239, 68, 68), "yellow": (234, 179, 8), "green": (34, 197, 94)}

# Places in the window, from the view's sizes: the panel starts below the page's 15 px top
# padding; the top bar is 10 + 13 + 10 px high plus its 1 px border; the side bar is 60 px wide
# with 40 px icons 8 px apart after 10 px of padding.
PANEL_TOP, PANEL_BOTTOM, BAR_BOTTOM, SIDE_BAR = 15, 465, 49, 60
DOT_Y = PANEL_TOP + 10 + 6
DOT_X = {"red": 16, "yellow": 37, "green": 58}
BETWEEN_DOTS_X = 27
TAB_Y = {"Login": 79, "Update": 127, "System": 175}
TAB_X = 30


def xdo(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def end(pid):
    """Ends a process the program started in its own place, if it is still there."""
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


def exactly(colour):
    return lambda rgb: rgb == colour


def runs(shot, colour, y, left, right, min_length):
    """Stretches [start, end) of at least min_length pixels of the colour along row y."""
    found, start = [], None
    for x in range(left, right + 1):
        inside = x < right and shot.pixel(x, y) == colour
        if inside and start is None:
            start = x
        elif not inside and start is not None:
            if x - start >= min_length:
                found.append((start, x))
            start = None
    return found


def save(shot, name):
    """Keeps the shot as a PNG when LUMABAR_E2E_SHOTS names a folder."""
    folder = os.environ.get("LUMABAR_E2E_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        ppm = b"P6 %d %d 255\n" % (shot.width, shot.height) + shot.pixels
        subprocess.run(["convert", "ppm:-", os.path.join(folder, name + ".png")], input=ppm,
                       check=True)


class SettingsWindowTest(unittest.TestCase):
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
        reports = [l for h in cls.hosts for l in h.stderr_lines()
                   if "Sanitizer" in l or "runtime error:" in l]
        shutil.rmtree(cls.home, True)
        if reports:
            raise AssertionError("\n".join(reports))

    @classmethod
    def start(cls):
        host = Host(EXECUTABLE, cls.home, cls.env)
        cls.hosts.append(host)
        return host

    # --- helpers -------------------------------------------------------------------------

    def info(self):
        return window_info(self.settings)

    def shown(self):
        return wait_for(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(
            self.info()), what="the settings window to show")

    def tray_settings(self):
        # The menu never changes: looked up once per program.
        if self.tray.get("pid") != self.host.pid:
            bus_name = wait_for(lambda: bus_name_of(self.host.pid), what="the tray on the bus")
            items = wait_for(lambda: tray_menu_items(bus_name), what="the tray menu")
            item = next(i for i, label, _ in items if label == "Settings")
            self.tray.update(pid=self.host.pid, bus_name=bus_name, item=item)
        click_tray_item(self.tray["bus_name"], self.tray["item"])
        shown = self.shown()
        self.grab("shown")
        return shown

    def click(self, x, y):
        """A click at a place in the window; the pointer then rests outside it."""
        at = self.info()
        xdo("mousemove", at["x"] + x, at["y"] + y, "click", 1)
        time.sleep(0.3)
        xdo("mousemove", 5, 5)

    def grab(self, name, ready=lambda shot, at: True, what="the window to draw"):
        """The first shot on which the window has drawn its panel and ready holds, and the
        window's place on it."""
        last = []

        def drawn():
            shot, at = Shot(), self.info()
            last[:] = [shot]
            red = shot.pixel(at["x"] + DOT_X["red"], at["y"] + DOT_Y) == DOTS["red"]
            return (shot, at) if red and ready(shot, at) else None
        try:
            shot, at = wait_for(drawn, timeout=10, step=0.3, what=what)
        finally:
            save(last[0], name)
        return shot, at

    def page_area(self, at, top=BAR_BOTTOM):
        return (at["x"] + SIDE_BAR + 1, at["y"] + top, at["x"] + at["width"], at["y"] + PANEL_BOTTOM)

    def select(self, tab):
        self.click(TAB_X, TAB_Y[tab])

    def assert_selected(self, tab):
        def highlighted(shot, at):
            # The top of an icon's box, above its glyph, is lighter than the panel when selected.
            return [label for label, y in TAB_Y.items()
                    if shot.pixel(at["x"] + TAB_X, at["y"] + y - 17) != GREY12]
        self.grab(f"tab-{tab}", lambda shot, at: highlighted(shot, at) == [tab],
                  f"only {tab} to be highlighted")

    def system_buttons(self):
        """Centres of the System page's three buttons, left to right."""
        self.select("System")

        def buttons(shot, at):
            left, top, right, bottom = self.page_area(at, BAR_BOTTOM + 45)
            row = next((y for y in range(top, bottom) if runs(shot, GREY10, y, left, right, 20)),
                       None)
            found = runs(shot, GREY10, row + 2, left, right, 20) if row else []
            return [((a + b) // 2 - at["x"], row + 12 - at["y"]) for a, b in found]
        shot, at = self.grab("system", lambda shot, at: len(buttons(shot, at)) == 3,
                               "three buttons")
        return buttons(shot, at)

    def drag(self, start, by):
        at = self.info()
        x, y = at["x"] + start[0], at["y"] + start[1]
        xdo("mousemove", x, y)
        xdo("mousedown", 1)
        time.sleep(0.3)
        for step in range(1, 11):
            xdo("mousemove", x + by[0] * step // 10, y + by[1] * step // 10)
            time.sleep(0.05)
        time.sleep(0.3)
        xdo("mouseup", 1)
        time.sleep(0.5)
        xdo("mousemove", 5, 5)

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

    def test_2_login_link_opens_the_authorize_page_in_the_browser(self):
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

        self.select("Update")
        wait_for(lambda: self.release.seen("GET", RELEASE_PATH), what="the release request")
        time.sleep(1)  # both answers in: before them the badge is green too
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
        self.assertEqual([l for l in self.host.stderr_lines() if "Update check" in l], [])
        self.click((button[0] + button[2]) // 2 - at["x"], (button[1] + button[3]) // 2 - at["y"])
        wait_for(lambda: "Update check requested" in self.host.stderr_lines(),
                 what="the check request to reach the host")
        for request in self.release.seen("GET", RELEASE_PATH):
            self.assertNotIn("Authorization", request["headers"])

    def test_5_top_bar_drags_dots_hide_and_centre(self):
        start = self.info()
        for place in ((BETWEEN_DOTS_X, DOT_Y), (DOT_X["green"], DOT_Y)):
            with self.subTest(press=place):
                self.drag(place, (120, 70))
                self.assertEqual(self.info(), start)

        # A click on the bar is no drag: the window must not follow the pointer afterwards.
        self.click(400, DOT_Y)
        self.assertEqual(self.info(), start)

        self.drag((400, DOT_Y), (120, 70))
        moved = self.info()
        self.assertEqual((moved["x"] - start["x"], moved["y"] - start["y"]), (120, 70))

        self.click(DOT_X["green"], DOT_Y)
        self.assertEqual(self.info(), moved)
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
        time.sleep(2)
        now = instances()
        for pid in set(new + now):
            self.addCleanup(end, pid)
        self.assertEqual(now, new)
        self.assertEqual(len(new), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
