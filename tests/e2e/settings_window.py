"""The settings window of the real program as a person drives it: tray, clicks, screenshots.
Places and colours come from the view's sizes and styles."""
import time

from harness import click_tray_item, tray_of, wait_for, window_info, xdotool
from screen import Shot, save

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


xdo = xdotool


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


def wait_drawn(settings):
    """Waits until the settings window shows and has drawn its panel (its red dot); gives its
    place."""
    def drawn():
        at = window_info(settings)
        return (at if at["map_state"] == "IsViewable" and
                Shot().pixel(at["x"] + DOT_X["red"], at["y"] + DOT_Y) == DOTS["red"] else None)
    return wait_for(drawn, what="the settings window drawn")


class SettingsWindowDriver:
    """Mixed into a test that sets host (the running program), settings (its window id) and
    tray (a dict, empty at first)."""

    def info(self):
        return window_info(self.settings)

    def shown(self):
        return wait_for(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(
            self.info()), what="the settings window to show")

    def tray_settings(self):
        # The menu never changes: looked up once per program.
        if self.tray.get("pid") != self.host.pid:
            bus_name, items = wait_for(lambda: tray_of(self.host.pid), what="the tray menu")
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
