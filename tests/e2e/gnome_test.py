"""On GNOME 43 (a headless GNOME Shell, its XWayland, GNOME's media-keys daemon): the bubble at
the top right under the top bar, above a later focused window and see-through around the box;
`--toggle`, and a custom key in GNOME's keyboard settings that runs it, expand and collapse the
widget, which then takes typed keys: its activation carries a real timestamp, so the shell's
focus-stealing prevention lets it have the keyboard."""
import os
import subprocess
import unittest

import gnome
import keycodes
from desktop_case import COLLAPSED, EXPANDED, SEARCHING, DesktopCase
from harness import wait_for
from views import EXECUTABLE

MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys"
CUSTOM_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/test/"
# X11 key code of the space bar, and Control and Shift as the shell's binding mask.
SPACE_KEYCODE, CONTROL_SHIFT = 65, 4 | 1


def gsettings(*args):
    """GNOME's settings as the desktop's own programs read them."""
    env = {**os.environ, "XDG_CONFIG_HOME": os.environ["GNOME_CONFIG_HOME"]}
    subprocess.run(["gsettings", *args], check=True, env=env)


class GnomeTest(DesktopCase):
    desktop = gnome

    def setUp(self):
        super().setUp()
        self.top = gnome.work_area()[1]
        self.assertGreater(self.top, 0, "below the top bar")


    @staticmethod
    def shell_log():
        with open(os.environ["GNOME_SHELL_LOG"], encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_the_bubble_stands_under_the_top_bar_above_a_later_window_and_see_through(self):
        _, before = self.start_on_desktop()
        self.assert_in_corner_and_see_through(self.shot(), before)

        # Over the corner, and given the focus, as a window opened later would have; moved
        # again until the shell's own placement of the new window is over.
        moved = ("const w = global.display.list_all_windows().find(w => w.get_title() == 'red');"
                 f"if (w) {{ w.move_frame(true, 880, {self.top});"
                 "w.activate(global.get_current_time()); }"
                 f"!!w && w.has_focus() && w.get_frame_rect().x == 880"
                 f" && w.get_frame_rect().y == {self.top}")
        self.assert_above_a_later_window("--vo=x11", lambda: gnome.shell_eval(moved))

    def test_toggle_and_a_custom_key_expand_the_widget_which_takes_the_keyboard(self):
        self.start_on_desktop()
        # Without a tray the settings window opens at start; closed, as a person would, the
        # focus goes to the bubble, and the widget must still take it and stack above it.
        gnome.shell_eval("global.display.list_all_windows().filter(w => w.get_title() == 'Settings')"
                         ".forEach(w => w.delete(global.get_current_time())); true")
        wait_for(lambda: gnome.shell_eval(
            "global.display.focus_window && global.display.focus_window.get_title() == 'mini'"),
            what="the focus on the bubble")
        self.assert_expands_and_collapses(self.toggle)

        # What a person adds in Settings, Keyboard, Custom Shortcuts; the media-keys daemon
        # asks the shell for the key and runs the command on each press.
        key = f"{MEDIA_KEYS}.custom-keybinding:{CUSTOM_PATH}"
        gsettings("set", key, "name", "Lumabar")
        gsettings("set", key, "command", f"{EXECUTABLE} --toggle")
        gsettings("set", key, "binding", "<Control><Shift>space")
        gsettings("set", MEDIA_KEYS, "custom-keybindings", f"['{CUSTOM_PATH}']")
        wait_for(lambda: gnome.shell_eval(
            f"global.display.get_keybinding_action({SPACE_KEYCODE}, {CONTROL_SHIFT})"),
            what="the shell to hold the key")
        keys = self.keys()
        ctrl_shift_space = (keycodes.LEFTCTRL, keycodes.LEFTSHIFT, keycodes.SPACE)
        self.assert_expands_and_collapses(lambda: keys.press(*ctrl_shift_space))

        keys.press(*ctrl_shift_space)
        self.wait_box(EXPANDED)
        # No account here: the search opens, says why it finds nothing, and keeps the box at
        # the open search's height.
        keys.type("abc")
        self.wait_box(SEARCHING)
        keys.press(keycodes.ESC)
        self.wait_box(COLLAPSED)
        # Each activation carried a real time: the shell found no buggy client.
        self.assertEqual([line for line in self.shell_log().splitlines()
                          if "timestamp of 0" in line], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
