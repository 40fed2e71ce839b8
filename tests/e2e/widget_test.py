"""The bubble and the widget in the real program, against a fake player named spotify."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import Witness, wait_for, window_info, x_windows
from screen import Shot, black, light, near
from views import PINK, TRACK_ID, ViewTestCase, click, xdotool

AUTOSTART_MARKER = os.environ["LUMABAR_AUTOSTART_MARKER"]
EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]


def user_time(window):
    """The window's _NET_WM_USER_TIME, on it or on the window it names for it, or None."""
    def prop(wid, name):
        out = subprocess.run(["xprop", "-id", wid, name], capture_output=True, text=True).stdout
        match = re.search(r"(?:# |= )(\w+)\s*$", out)
        return match.group(1) if match else None
    holders = [window, prop(window, "_NET_WM_USER_TIME_WINDOW")]
    values = [prop(holder, "_NET_WM_USER_TIME") for holder in holders if holder]
    return next((int(value) for value in values if value), None)


class WidgetTest(ViewTestCase):
    def setUp(self):
        super().setUp()
        if os.path.exists(AUTOSTART_MARKER):
            os.remove(AUTOSTART_MARKER)

    def test_bubble_keeps_the_placeholder_without_a_player_then_shows_the_artwork(self):
        host, mini, _ = self.start_program()
        x0, y0, x1, y1 = self.bubble(mini)
        # The first frame comes with the record read, here of no player.
        shot = wait_for(lambda: (lambda s: s if s.bounds(
            mini["x"], mini["y"], mini["x"] + mini["width"], mini["y"] + mini["height"],
            black) == (x0, y0, x1, y1) else None)(Shot()), what="the bubble drawn")
        # Rounded corners on a see-through window: the desktop shows at the box's corners.
        for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
            self.assertFalse(black(shot.pixel(x, y)), (x, y))
        self.assertTrue(black(shot.pixel((x0 + x1) // 2, y0)))
        self.assertTrue(light(shot.pixel((x0 + x1) // 2, (y0 + y1) // 2)), "the placeholder image")
        self.assertIsNone(host.process.poll())

        player = self.start_player()
        centre = ((x0 + x1) // 2, (y0 + y1) // 2)
        wait_for(lambda: near(PINK)(Shot().pixel(*centre)), what="the artwork in the bubble")
        # The watch has followed the name since the start: had it asked the bus to start a
        # player then, the bus would have done so long before this.
        self.assertFalse(os.path.exists(AUTOSTART_MARKER), "a player was started")
        # The next track's artwork follows as the player announces it.
        player.set(track={"id": TRACK_ID + "2", "title": "Next", "artists": ["A"],
                          "art_url": self.art_url("green"), "length_us": 100_000_000})
        wait_for(lambda: near((0, 0xC0, 0x40))(Shot().pixel(*centre)), what="the next artwork")

    def test_expand_play_seek_collapse_and_the_shortcut(self):
        player = self.start_player()
        host, mini, main = self.start_program()
        x0, y0, x1, y1 = self.bubble(mini)

        # The widget grows out of the bubble: same top-right corner, 330 x 150.
        main_info, box = self.expand(mini, main)
        self.assertEqual((box[2], box[1]), (x1, y0))
        bx0, by0, bx1, by1 = box
        shot = Shot()
        self.assertGreater(shot.count(bx0 + 81, by0 + 10, bx1 - 10, by0 + 40, light), 40,
                           "the title's pixels")

        # The controls row: the chevron, previous, play/pause, next, left to right.
        blobs = self.white_blobs(shot, bx0, by0 + 100, bx1, by0 + 140)
        self.assertEqual(len(blobs), 4, blobs)
        (prev_x, prev_y), (pp_x, pp_y), (next_x, next_y) = blobs[1:]
        self.assertFalse(light(shot.pixel(pp_x, pp_y)), "pause shows two bars with a gap")

        for (x, y), member in (((prev_x, prev_y), "Previous"), ((pp_x, pp_y), "PlayPause"),
                               ((next_x, next_y), "Next")):
            click(x, y)
            player.wait_call(member)
        # Paused now: the next poll draws the play triangle where the gap was.
        wait_for(lambda: light(Shot().pixel(pp_x, pp_y)), what="the play icon")

        # A drag on the bar seeks to the value's share of 215 s.
        left, right, bar_y = self.track(Shot(), bx0, by0 + 67, bx1, by0 + 103)
        target = left + (right - left) // 2
        xdotool("mousemove", left + 20, bar_y)
        time.sleep(0.2)
        xdotool("mousedown", 1)
        for x in range(left + 20, target + 1, 20):
            xdotool("mousemove", x, bar_y)
        xdotool("mousemove", target, bar_y)
        time.sleep(1.5)  # held across the refresh: the bar stays where the pointer is
        xdotool("mouseup", 1)
        seek = player.wait_call("SetPosition")[-1]
        match = re.search(r"objectpath '([^']*)', int64 (\d+)", seek)
        self.assertEqual(match.group(1), TRACK_ID)
        microseconds = int(match.group(2))
        self.assertEqual(microseconds % 2_150_000, 0, "a whole bar step of 2.15 s")
        thumb = 12
        expected = round((target - left - thumb / 2) / (right - left + 1 - thumb) * 100)
        self.assertAlmostEqual(microseconds // 2_150_000, expected, delta=2)

        # Escape shrinks the box back into the bubble; the window hides after.
        xdotool("key", "Escape")
        self.assertEqual(self.wait_box(main_info, (75, 75)), (x0, y0, x1, y1))
        wait_for(lambda: window_info(main)["map_state"] == "IsUnMapped", what="main to hide")

        # The shortcut expands it again; a second press changes nothing.
        xdotool("key", "ctrl+shift+space")
        wait_for(lambda: window_info(main)["map_state"] == "IsViewable", what="main to show")
        self.wait_box(main_info, (330, 150))
        xdotool("key", "ctrl+shift+space")
        # A key typed after it reaches the widget, still expanded: it opens the search, which
        # finds no service here and settles at the open search's height.
        xdotool("type", "q")
        grown = self.wait_box(main_info, (330, 200))
        self.assertEqual(grown[:3], box[:3])
        self.assertEqual(window_info(main)["map_state"], "IsViewable")
        self.assertIsNone(host.process.poll())

    def test_a_start_with_toggle_expands_and_collapses_the_running_one_and_ends(self):
        self.start_player()
        host, mini, main = self.start_program()
        settings = x_windows(host.pid)["Settings"][0]

        # A key the desktop runs it from may come with any home: nothing is set up in it.
        elsewhere = tempfile.mkdtemp(prefix="lumabar-toggle-")
        self.addCleanup(shutil.rmtree, elsewhere, True)

        def toggle(env=None):
            again = self.start(EXECUTABLE, argv=[EXECUTABLE, "--toggle"],
                               env={"HOME": elsewhere, **(env or {})})
            self.assertEqual(again.wait(), 0)
            self.assertEqual(again.stderr_lines(), [])
            self.assertEqual(os.listdir(elsewhere), [])
        # Started by a launcher, which hands its event's time on in the startup id: the running
        # one presents the widget at that time.
        toggle({"DESKTOP_STARTUP_ID": "launcher-1-host-lumabar-0_TIME4242"})
        main_info = wait_for(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(
            window_info(main)), what="main to show")
        self.wait_box(main_info, (330, 150))
        self.assertEqual(wait_for(lambda: user_time(main), what="main's user time"), 4242)
        toggle()
        self.wait_box(main_info, (75, 75))
        wait_for(lambda: window_info(main)["map_state"] == "IsUnMapped", what="main to hide")
        self.assertEqual(window_info(settings)["map_state"], "IsUnMapped")
        self.assertIsNone(host.process.poll())

    def test_clicks_around_the_expanded_box_reach_the_window_below(self):
        self.start_player()
        host, mini, main = self.start_program()
        main_info, (bx0, by0, bx1, by1) = self.expand(mini, main)
        # A plain window under the widget's window, beside and below the box, that reports
        # its clicks. The widget's window reaches 45 px left of the box and far below it.
        below = Witness(f"300x200+{main_info['x'] + 5}+{by1 + 40}", name="below")
        self.addCleanup(below.close)
        for x, y in ((bx0 - 30, by1 + 100), (bx0 + 150, by1 + 60)):
            click(x, y)
        wait_for(lambda: len(below.presses) == 2, what="both clicks to reach the window below")
        # The box itself still takes its clicks: the artwork collapses it.
        click(bx0 + 10 + 27, by0 + 10 + 27)
        wait_for(lambda: window_info(main)["map_state"] == "IsUnMapped", what="main to hide")
        self.assertEqual(len(below.presses), 2)

    @staticmethod
    def white_blobs(shot, left, top, right, bottom):
        """Centres of the groups of columns holding light pixels, left to right; columns less
        than 10 px apart (the two bars of pause, say) are one group."""
        columns = [x for x in range(left, right)
                   if any(light(shot.pixel(x, y)) for y in range(top, bottom))]
        runs, start = [], None
        for i, x in enumerate(columns):
            if start is None:
                start = x
            if i + 1 == len(columns) or columns[i + 1] >= x + 10:
                runs.append((start, x))
                start = None
        centres = []
        for a, b in runs:
            ys = [y for y in range(top, bottom) for x in range(a, b + 1)
                  if light(shot.pixel(x, y))]
            centres.append(((a + b) // 2, (min(ys) + max(ys)) // 2))
        return centres

    @staticmethod
    def track(shot, left, top, right, bottom):
        """The drawn bar's ends and middle row: white up to the value, #333 after."""
        grey = near((0x33, 0x33, 0x33), 6)
        row = max(range(top, bottom), key=lambda y: shot.count(left, y, right, y + 1, grey))
        drawn = lambda x: grey(shot.pixel(x, row)) or light(shot.pixel(x, row))
        # The longest unbroken run on that row; the texts beside it are apart from it.
        runs, start = [], None
        for x in range(left, right + 1):
            if x < right and drawn(x):
                start = x if start is None else start
            elif start is not None:
                runs.append((start, x - 1))
                start = None
        first, last = max(runs, key=lambda run: run[1] - run[0])
        return first, last, row


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
