"""The real program's views on screen: a fake player named spotify, the bubble, the widget box."""
import os
import time

from harness import HostTestCase, wait_for, window_info, work_area, x_windows, xdotool
from player import FakePlayer, art_server
from screen import Shot, black, near

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]
FAKE_PLAYER = os.environ["LUMABAR_E2E_FAKE_PLAYER"]
TLS = (os.environ["LUMABAR_E2E_TLS_CERT"], os.environ["LUMABAR_E2E_TLS_KEY"])
PINK = (255, 0, 128)
TRACK_ID = "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC"


def click(x, y):
    xdotool("mousemove", x, y)
    time.sleep(0.2)  # let the window see the pointer arrive before the press
    xdotool("click", 1)


def still(region, what):
    """region(shot)'s value once two shots 0.3 s apart agree: what is drawn has come to rest."""
    last = [None]

    def same():
        now = region(Shot())
        agree, last[0] = now == last[0], now
        return now if agree else None
    return wait_for(same, step=0.3, what=what)


class ViewTestCase(HostTestCase):
    """An installed hash, a loopback image server, and the program's windows found on screen."""

    def setUp(self):
        super().setUp()
        self.install_hash()
        self.art = art_server({"/pink.svg": "#ff0080", "/green.svg": "#00c040"}, TLS)
        self.addCleanup(self.art.close)

    def art_url(self, name="pink"):
        return f"https://127.0.0.1:{self.art.port}/{name}.svg"

    def start_player(self):
        player = FakePlayer(FAKE_PLAYER)
        self.addCleanup(player.stop)
        player.set(track={"id": TRACK_ID, "title": "Some Title", "artists": ["Some Artist"],
                          "art_url": self.art_url(), "length_us": 215_000_000},
                   status="Playing", position_us=42_000_000)
        return player

    def start_program(self, size=75):
        """Starts it and waits for the bubble at the top right: (host, mini info, main id). The
        bubble's window is 30 px wider and taller than the bubble (size) it holds."""
        host = self.start(EXECUTABLE)
        mini = wait_for(lambda: x_windows(host.pid).get("mini"), what="the mini window")[0]
        area_x, area_y, area_w, _ = work_area()

        def at_top_right():
            info = window_info(mini)
            return (info if info["map_state"] == "IsViewable" and info["y"] == area_y
                    and info["x"] + info["width"] == area_x + area_w
                    and (info["width"], info["height"]) == (size + 30, size + 30) else None)
        info = wait_for(at_top_right, what="the bubble at the top right")
        main = wait_for(lambda: x_windows(host.pid).get("main"), what="the main window")[0]
        return host, info, main

    @staticmethod
    def bubble(mini, size=75):
        """Where the bubble must stand: size x size, 30 px down and 5 px in from the top right."""
        x1 = mini["x"] + mini["width"] - 1 - 5
        y0 = mini["y"] + 30
        return (x1 - size + 1, y0, x1, y0 + size - 1)

    @staticmethod
    def black_box(shot, main):
        return shot.bounds(main["x"], main["y"], main["x"] + main["width"],
                           main["y"] + main["height"], black)

    def wait_box(self, main, size):
        """The widget box once it measures size on screen: (x0, y0, x1, y1), ends included."""
        def sized():
            box = self.black_box(Shot(), main)
            return box if box and (box[2] - box[0] + 1, box[3] - box[1] + 1) == size else None
        return wait_for(sized, what=f"a {size[0]} x {size[1]} black box")

    def expand(self, mini, main, size=75):
        """Clicks the bubble once its artwork shows; gives the main window's place and the box."""
        x0, y0, x1, y1 = self.bubble(mini, size)
        centre = ((x0 + x1) // 2, (y0 + y1) // 2)
        wait_for(lambda: near(PINK)(Shot().pixel(*centre)), what="the artwork in the bubble")
        click(*centre)
        wait_for(lambda: window_info(main)["map_state"] == "IsViewable", what="main to show")
        info = window_info(main)
        return info, self.wait_box(info, (330, 150))
