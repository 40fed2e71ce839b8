"""On a wlroots desktop (a headless sway): the bubble and the widget as overlay surfaces in the
top-right corner, above every window, see-through around the box, expanded by `--toggle` and by
a key the desktop binds to it, and taking typed keys while expanded."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import wait_for
from screen import Shot, black, near
from views import EXECUTABLE, PINK, ViewTestCase

SCREEN_WIDTH = 1280
GREY = (128, 128, 128)  # the compositor's background
RED = (255, 0, 0)
# The bubble: 75 x 75, 30 px down and 5 px in from the top right; ends included.
BUBBLE = (SCREEN_WIDTH - 5 - 75, 30, SCREEN_WIDTH - 5 - 1, 30 + 74)


def swaymsg(*args):
    done = subprocess.run(["swaymsg", *args], capture_output=True, text=True)
    assert done.returncode == 0, (args, done.stdout, done.stderr)
    return done.stdout


def views_of_tree():
    """Every window the compositor tiles or floats: (app_id, name) of each."""
    found = []

    def walk(node):
        if node.get("type") in ("con", "floating_con") and not node.get("nodes"):
            found.append((node.get("app_id"), node.get("name")))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)
    walk(json.loads(swaymsg("-t", "get_tree")))
    return found


class WaylandTest(ViewTestCase):
    def start_on_sway(self):
        self.start_player()
        host = self.start(EXECUTABLE)
        centre = ((BUBBLE[0] + BUBBLE[2]) // 2, (BUBBLE[1] + BUBBLE[3]) // 2)
        wait_for(lambda: near(PINK)(Shot().pixel(*centre)), what="the artwork in the bubble")
        return host

    @staticmethod
    def box(shot=None):
        return (shot or Shot()).bounds(SCREEN_WIDTH - 400, 0, SCREEN_WIDTH, 560, black)

    def wait_box(self, size):
        def sized():
            box = self.box()
            return box if box and (box[2] - box[0] + 1, box[3] - box[1] + 1) == size else None
        return wait_for(sized, what=f"a {size[0]} x {size[1]} black box")

    def toggle(self, argv=None):
        done = subprocess.run(argv or [EXECUTABLE, "--toggle"], capture_output=True, text=True,
                              timeout=20, env={**os.environ, "HOME": self.home})
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_bubble_stands_in_its_corner_above_a_window_and_see_through_around(self):
        self.start_on_sway()
        shot = Shot()
        self.assertEqual(self.box(shot), BUBBLE)
        for around in [(BUBBLE[0] - 10, 60), (SCREEN_WIDTH - 2, 60), (1237, 10), (1237, 120)]:
            self.assertTrue(near(GREY, 6)(shot.pixel(*around)), (around, shot.pixel(*around)))
        # Not a window the compositor tiles: nothing of ours in its tree.
        self.assertEqual(views_of_tree(), [])

        # A later window floated over the corner stays below the bubble.
        swaymsg('for_window [app_id="mpv"] "floating enable, border none, resize set 400 300, '
                'move position 880 0"')
        window = subprocess.Popen(
            ["mpv", "--no-config", "--vo=wlshm", "--no-audio", "--loop=inf",
             "av://lavfi:color=c=red:s=400x300"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (window.kill(), window.wait()))
        wait_for(lambda: near(RED)(Shot().pixel(BUBBLE[0] - 10, 60)), what="the red window")
        shot = Shot()
        self.assertEqual(self.box(shot), BUBBLE)
        self.assertTrue(near(PINK)(shot.pixel(1237, 67)))
        self.assertTrue(near(RED)(shot.pixel(SCREEN_WIDTH - 2, 60)), "see-through over the window")

    def test_toggle_and_a_key_bound_to_it_expand_the_widget_which_takes_typed_keys(self):
        self.start_on_sway()
        self.toggle()
        x0, y0, x1, _ = self.wait_box((330, 150))
        self.assertEqual((y0, x1), (BUBBLE[1], BUBBLE[2]), "grown from the bubble's corner")
        self.toggle()
        self.wait_box((75, 75))

        # What the desktop runs for a key runs as the desktop's user: a copy it can read.
        folder = tempfile.mkdtemp(prefix="lumabar-bin-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        program = shutil.copy(EXECUTABLE, os.path.join(folder, "lumabar"))
        os.chmod(program, 0o755)
        swaymsg("--", f"bindsym Ctrl+Shift+space exec {program} --toggle")
        subprocess.run(["wtype", "-M", "ctrl", "-M", "shift", "-k", "space", "-m", "shift",
                        "-m", "ctrl"], check=True)
        self.wait_box((330, 150))

        # No account here: the search opens, says why it finds nothing, and keeps the box at
        # the open search's height.
        subprocess.run(["wtype", "abc"], check=True)
        self.wait_box((330, 200))


if __name__ == "__main__":
    unittest.main(verbosity=2)
