"""The real program on a desktop, seen as a person sees it: the bubble in the top-right corner of
the work area, the widget box grown from it, expanded and collapsed by `--toggle` and by keys.
Each desktop's test says how it takes a screenshot and where its work area begins."""
import os
import subprocess

from harness import wait_for
from screen import Shot, black, near, save
from views import EXECUTABLE, PINK, ViewTestCase

SCREEN_WIDTH = 1280
RED = (255, 0, 0)
EXPANDED, SEARCHING, COLLAPSED = (330, 150), (330, 200), (75, 75)
# A window of one colour, for a desktop to place over the corner.
RED_WINDOW = ["mpv", "--no-config", "--no-audio", "--loop=inf", "--title=red", "--no-border",
              "av://lavfi:color=c=red:s=400x300"]


class DesktopCase(ViewTestCase):
    top = 0  # where the work area begins: below a desktop's top bar
    # The desktop's own ways in (a module with screenshot() and Keys); None: grim or X11.
    desktop = None
    # Whether the expanded box lies over the bubble there (see wayland_test.py for sway).
    covers_bubble = True

    def name(self):
        return self.desktop.__name__ if self.desktop else "sway"

    def corner(self):
        """The top-right corner the widget grows in, for the pictures."""
        return (SCREEN_WIDTH - 400, self.top, SCREEN_WIDTH - 1, self.top + 300)

    def shot(self):
        return self.desktop.screenshot() if self.desktop else Shot()

    def keys(self):
        keys = self.desktop.Keys()
        self.addCleanup(keys.close)
        return keys

    def bubble(self):
        """Where the bubble stands: 75 x 75, 30 px down and 5 px in from the top right of the work
        area; ends included."""
        return (SCREEN_WIDTH - 5 - 75, self.top + 30, SCREEN_WIDTH - 5 - 1, self.top + 30 + 74)

    def start_on_desktop(self):
        """Starts the player and the program; once the artwork shows in the bubble, the program's
        host and the screen as it was before."""
        self.start_player()
        before = self.shot()
        host = self.start(EXECUTABLE)
        x0, y0, x1, y1 = self.bubble()
        wait_for(lambda: near(PINK)(self.shot().pixel((x0 + x1) // 2, (y0 + y1) // 2)),
                 what="the artwork in the bubble")
        return host, before

    def box(self, shot=None, region=None):
        """The black box's bounds in the corner, or in `region` (left, top, right, bottom)."""
        region = region or (SCREEN_WIDTH - 400, self.top, SCREEN_WIDTH, self.top + 560)
        return (shot or self.shot()).bounds(*region, black)

    def wait_box(self, size):
        def sized():
            box = self.box()
            return box if box and (box[2] - box[0] + 1, box[3] - box[1] + 1) == size else None
        return wait_for(sized, what=f"a {size[0]} x {size[1]} black box")

    def toggle(self):
        done = subprocess.run([EXECUTABLE, "--toggle"], capture_output=True, text=True,
                              timeout=20, env={**os.environ, "HOME": self.home})
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def assert_in_corner_and_see_through(self, shot, background):
        """The bubble alone in its corner; around it what was there before (a pixel of
        `background`, a shot from before the program)."""
        save(shot, f"{self.name()}-bubble", self.corner())
        self.assertEqual(self.box(shot), self.bubble())
        x0, y0, x1, y1 = self.bubble()
        for around in [(x0 - 10, y0 + 30), (SCREEN_WIDTH - 2, y0 + 30), (x1 - 37, y0 - 20),
                       (x1 - 37, y1 + 16)]:
            self.assertTrue(near(background.pixel(*around), 6)(shot.pixel(*around)),
                            (around, shot.pixel(*around), background.pixel(*around)))

    def assert_covers_the_bubble(self):
        """The expanded box lies over the bubble: where the bubble's artwork was, the box is
        black, as the widget seems to grow out of the bubble."""
        x0, y0, x1, y1 = self.bubble()
        self.assertTrue(black(self.shot().pixel((x0 + x1) // 2, (y0 + y1) // 2)),
                        "the bubble shows through the widget")

    def assert_above_a_later_window(self, video_output, moved):
        """A red window opened after the program, which `moved()` puts over the corner and
        gives the focus (true once it has), stays below the bubble."""
        window = subprocess.Popen(RED_WINDOW + [video_output], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (window.kill(), window.wait()))
        wait_for(moved, what="the red window over the corner")
        wait_for(lambda: near(RED)(self.shot().pixel(self.bubble()[0] - 10, self.top + 60)),
                 what="the red window drawn")
        self.assert_above(self.shot())

    def assert_above(self, shot):
        """The bubble over a red window that covers the corner, red around it. Only around the
        bubble: the window's own frame may have black lines."""
        x0, y0, x1, y1 = self.bubble()
        self.assertEqual(self.box(shot, (x0 - 15, y0 - 15, x1 + 4, y1 + 16)), self.bubble())
        self.assertTrue(near(PINK)(shot.pixel(x1 - 37, y0 + 37)))
        self.assertTrue(near(RED)(shot.pixel(SCREEN_WIDTH - 2, y0 + 30)),
                        "see-through over the window")

    def assert_expands_and_collapses(self, expand, collapse=None):
        """One way in grows the widget from the bubble's corner, and (the same way, or another)
        shrinks it back."""
        expand()
        _, y0, x1, _ = self.wait_box(EXPANDED)
        save(self.shot(), f"{self.name()}-expanded", self.corner())
        self.assertEqual((y0, x1), (self.bubble()[1], self.bubble()[2]),
                         "grown from the bubble's corner")
        if self.covers_bubble:
            self.assert_covers_the_bubble()
        (collapse or expand)()
        self.wait_box(COLLAPSED)
