"""On KDE Plasma 5.27's compositor (a headless KWin, its kglobalaccel, the desktop portal and its
KDE backend): the bubble and the widget as overlay surfaces in the top-right corner, above a
later window and see-through around the box; `--toggle` expands and collapses the widget;
Ctrl+Shift+Space through the portal's global shortcut expands it (a second press changes nothing); the expanded widget takes
typed keys, and Escape collapses it."""
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import kwin  # noqa: E402
import keycodes  # noqa: E402
from desktop_case import COLLAPSED, EXPANDED, SEARCHING, DesktopCase  # noqa: E402
from harness import wait_for  # noqa: E402

ACCELERATOR = "CommandOrControl+Shift+Space"


def shortcut_keys(component, action):
    """The keys kglobalaccel holds for one action of one component (as Qt key codes)."""
    reply = kwin.bus().call_sync(
        "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "shortcut",
        GLib.Variant("(as)", ([component, action, "", ""],)), GLib.VariantType("(ai)"),
        Gio.DBusCallFlags.NONE, 10_000, None)
    return reply.unpack()[0]


class KWinTest(DesktopCase):
    desktop = kwin

    def test_the_bubble_stands_in_its_corner_above_a_later_window_and_see_through_around(self):
        _, before = self.start_on_desktop()
        self.assert_in_corner_and_see_through(self.shot(), before)

        # Over the corner, and given the focus, as a window opened later would have; moved
        # again until KWin's own placement of the new window is over.
        moved = ("const w = workspace.clientList().find(c => c.caption == 'red');"
                 "if (w) { w.frameGeometry = {x: 880, y: 0, width: 400, height: 300};"
                 "workspace.activeClient = w; }"
                 "answer(!!w && workspace.activeClient == w && w.frameGeometry.x == 880"
                 " && w.frameGeometry.y == 0);")
        self.assert_above_a_later_window("--vo=wlshm", lambda: kwin.run_script(moved))

    def test_toggle_and_the_portal_shortcut_expand_the_widget_which_takes_typed_keys(self):
        self.start_on_desktop()
        self.assert_expands_and_collapses(self.toggle)

        # The portal filed the shortcut under the program's session, once.
        wait_for(lambda: shortcut_keys("lumabar", ACCELERATOR), what="kglobalaccel to hold it")
        ctrl_shift_space = 0x04000000 | 0x02000000 | 0x20
        self.assertEqual(shortcut_keys("lumabar", ACCELERATOR), [ctrl_shift_space])
        keys = self.keys()
        ctrl_shift_space = (keycodes.LEFTCTRL, keycodes.LEFTSHIFT, keycodes.SPACE)
        keys.press(*ctrl_shift_space)
        _, y0, x1, _ = self.wait_box(EXPANDED)
        self.assertEqual((y0, x1), (self.bubble()[1], self.bubble()[2]))
        # A second press changes nothing: the widget stays, with the keyboard. No account here:
        # typing opens the search, which says why it finds nothing, at the open search's height.
        keys.press(*ctrl_shift_space)
        keys.type("abc")
        self.wait_box(SEARCHING)
        keys.press(keycodes.ESC)
        self.wait_box(COLLAPSED)

if __name__ == "__main__":
    unittest.main(verbosity=2)
